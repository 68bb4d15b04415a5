/*
 * Tests how a design becomes a list of DDL statements: the order of the tables, the order of the
 * statement kinds, and the exact SQL where dialects differ. Tables are sorted so that parents come
 * first, creation follows that order and dropping runs against it. Small designs are compared with
 * lists written in the tests, while the SQL Server plans of the larger fixture design are compared
 * with a stored text. The helpers turn plans into plain texts so that a failure shows the whole
 * sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "schema_core/ddl/ddl_plan.h"
#include "support/design_builders.h"
#include "support/files.h"
#include "support/plan_fixture.h"

namespace dv::schema_core {
namespace {

using namespace testing;

// The seq is part of each text, so a gap or a repeated number fails the comparison as well as a
// wrong order.
std::vector<std::string> kinds_and_objects(const DdlPlan& plan) {
  std::vector<std::string> out;
  for (const auto& s : plan.statements) out.push_back(std::to_string(s.seq) + " " + s.kind + " " + s.object);
  return out;
}

// dependency_order returns pointers to tables, so the names are copied out while the list that the
// caller passed is still alive.
std::vector<std::string> table_order(const std::vector<Table>& tables) {
  std::vector<std::string> out;
  for (const Table* t : dependency_order(tables)) out.push_back(t->name);
  return out;
}

// The key is named after t.name, because the name argument has already been moved away.
Table child(std::string name, std::string parent) {
  Table t = tbl(std::move(name), {col("id", "int32"), col("pid", "int32")});
  t.foreign_keys = {fk("fk_" + t.name, {"pid"}, std::move(parent), {"id"})};
  return t;
}

TEST(DependencyOrder, ParentsFirstThenNameOrderCyclesLast) {
  EXPECT_EQ(table_order({child("B", "A"), tbl("A", {col("id", "int32")})}), (std::vector<std::string>{"A", "B"}));
  // Tables that are free at the same time are ordered by bytes, so the capital Z comes before a.
  EXPECT_EQ(table_order({tbl("a", {col("id", "int32")}), tbl("Z", {col("id", "int32")})}),
            (std::vector<std::string>{"Z", "a"}));
  // A and B refer to each other. C is on no cycle but waits for A, so it ends up with them, and
  // these leftovers come in name order. A reference to the table itself or to a table outside the
  // list holds nothing back.
  EXPECT_EQ(table_order({child("B", "A"), child("A", "B"), child("C", "A"), child("self", "self"), child("out", "nowhere")}),
            (std::vector<std::string>{"out", "self", "A", "B", "C"}));
  // A chain of layers: readiness is judged per layer.
  EXPECT_EQ(table_order({child("a", "c"), child("b", "z"), child("c", "z"), tbl("z", {col("id", "int32")})}),
            (std::vector<std::string>{"z", "b", "c", "a"}));
  // Same name in two schemas: the reference goes to the child's own schema.
  Table p1 = tbl("p", {col("id", "int32")});
  // Table q in s1 means s1.p, which is free, so q can follow it. The p in s2 refers to q and comes
  // last. If q were tied to the p in s2 instead, the two would form a cycle.
  p1.schema = "s1";
  Table p2 = child("p", "q");
  p2.schema = "s2";
  Table q = child("q", "p");
  q.schema = "s1";
  EXPECT_EQ(table_order({p1, p2, q}), (std::vector<std::string>{"p", "q", "p"}));
  // Both tables are called p, so only the schema shows which of them came last.
  EXPECT_EQ(dependency_order({p1, p2, q})[2]->schema, "s2");
}

TEST(BuildDdlPlan, RefusesWithTheErrorsOnly) {
  Table t = tbl("t", {col("id", "int32", true)});
  auto plan = build_ddl_plan(design("postgres", {t}), "postgres", {});
  ASSERT_FALSE(plan);
  // A refused design gives its findings and no partial plan.
  ASSERT_EQ(plan.error().size(), 1u);
  EXPECT_EQ(plan.error()[0].code, "C006");
}

TEST(BuildDdlPlan, StatementOrderPerDialect) {
  Schema s = design("postgres", {child("orders", "customers"), tbl("customers", {col("id", "int32")})});
  // Both indexes are unique, but only the one that gets a filter on the next line has a
  // create_index statement in the lists below.
  s.tables[0].indexes = {idx("ux", {"id"}, true), idx("ix_f", {"id"}, true)};
  s.tables[0].indexes[1].filter = "id > 0";
  s.tables[0].comment = "it's";
  s.tables[0].columns[1].comment = "parent";
  s.tables[1].schema = "sales";
  GenOptions drop;
  drop.drop_existing = true;
  // The alias "pg" is accepted, and the plan carries the full dialect name.
  auto pg = build_ddl_plan(s, "pg", drop);
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->dialect, "postgres");
  EXPECT_TRUE(pg->transactional);
  EXPECT_TRUE(pg->pre_session.empty());
  // Schemas come first because tables need them. Drops run from child to parent, creation from
  // parent to child. Foreign keys follow once all tables and indexes exist, and comments come
  // last. IX_orders_pid is not in the design: the plan adds it for the foreign key's column.
  EXPECT_EQ(kinds_and_objects(*pg),
            (std::vector<std::string>{"1 create_schema sales", "2 drop_table \"orders\"",
                                      "3 drop_table \"sales\".\"customers\"", "4 create_table \"sales\".\"customers\"",
                                      "5 create_table \"orders\"", "6 create_index \"orders\".ix_f",
                                      "7 create_index \"orders\".IX_orders_pid",
                                      "8 add_foreign_key \"orders\".FK_Orders_Customers", "9 comment \"orders\"",
                                      "10 comment \"orders\".pid"}));
  EXPECT_EQ(pg->statements[0].sql, "CREATE SCHEMA IF NOT EXISTS \"sales\";");
  EXPECT_EQ(pg->statements[0].undo_sql, "DROP SCHEMA IF EXISTS \"sales\";");
  EXPECT_TRUE(pg->statements[1].destructive);
  // A drop has no undo text, since no statement could bring the rows back.
  EXPECT_EQ(pg->statements[1].undo_sql, std::nullopt);
  EXPECT_EQ(pg->statements[8].sql, "COMMENT ON TABLE \"orders\" IS 'it''s';");
  EXPECT_EQ(pg->statements[9].sql, "COMMENT ON COLUMN \"orders\".\"pid\" IS 'parent';");
  EXPECT_EQ(pg->statements[6].undo_sql, "DROP INDEX IF EXISTS \"IX_orders_pid\";");

  s.dialect = "sqlite";
  // The schema is taken away for SQLite, so no create_schema is expected in the second plan.
  s.tables[1].schema.reset();
  auto lite = build_ddl_plan(s, "sqlite", {});
  ASSERT_TRUE(lite);
  EXPECT_EQ(lite->pre_session, (std::vector<std::string>{"PRAGMA foreign_keys = ON;"}));
  // The default options drop nothing. SQLite cannot add a foreign key to an existing table, so
  // there is no add_foreign_key statement and the key stands inside CREATE TABLE, as the check
  // below shows. The comments are left out too.
  EXPECT_EQ(kinds_and_objects(*lite),
            (std::vector<std::string>{"1 create_table \"customers\"", "2 create_table \"orders\"",
                                      "3 create_index \"orders\".ix_f", "4 create_index \"orders\".IX_orders_pid"}));
  EXPECT_NE(lite->statements[1].sql.find("FOREIGN KEY"), std::string::npos);
  EXPECT_NE(std::find(lite->warnings.begin(), lite->warnings.end(), "S004: Her bağlantıda PRAGMA foreign_keys = ON gerekir."),
            lite->warnings.end());
}

TEST(BuildDdlPlan, SqlServerSchemasAndComments) {
  Table t = tbl("t", {col("id", "int32")});
  t.schema = "sales";
  Table u = tbl("u", {col("id", "int32")});
  u.schema = "sales";
  u.comment = "x";
  Schema s = design("mssql", {t, u});
  // The built-in dbo, in whatever case, and a blank entry give no statement. The listed o'k comes
  // before sales, which is only known from the tables and is created once although two tables use
  // it.
  s.db_schemas = {"DBO", " ", "o'k"};
  auto plan = build_ddl_plan(s, "sqlserver", {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(kinds_and_objects(*plan),
            (std::vector<std::string>{"1 create_schema o'k", "2 create_schema sales", "3 create_table [sales].[t]",
                                      "4 create_table [sales].[u]", "5 comment [sales].[u]"}));
  // SQL Server wants CREATE SCHEMA alone at the start of a batch, so it runs through EXEC behind
  // the test for existence. The quote in the name is doubled in both literals.
  EXPECT_EQ(plan->statements[0].sql,
            "IF NOT EXISTS (SELECT 1 FROM sys.schemas WHERE name = N'o''k')\n    EXEC(N'CREATE SCHEMA [o''k]');");
  // SQL Server has no COMMENT statement; the text is stored as an extended property, addressed by
  // the bare schema and table names.
  EXPECT_EQ(plan->statements[4].sql,
            "EXEC sp_addextendedproperty @name = N'MS_Description', @value = N'x', @level0type = N'SCHEMA', "
            "@level0name = N'sales', @level1type = N'TABLE', @level1name = N'u';");
}

// Writes all statements with their undo texts, so that a change in either shows up in the stored
// file. The pre-session statements are not part of the text.
std::string plan_text(const DdlPlan& plan) {
  std::string out = "-- dialect " + plan.dialect + (plan.transactional ? ", transactional" : "") + "\n";
  for (const auto& w : plan.warnings) out += "-- warning " + w + "\n";
  for (const auto& s : plan.statements) {
    out += "\n-- " + std::to_string(s.seq) + " " + s.kind + " " + s.object + (s.destructive ? " (destructive)" : "") +
           "\n" + s.sql + "\n-- undo: " + s.undo_sql.value_or("none") + "\n";
  }
  return out;
}

// SQL Server has no test server: its plans of the fixture design, plain and
// over an existing design, are kept as texts. Run with DV_UPDATE_GOLDEN=1 to
// rewrite them after a deliberate change.
TEST(BuildDdlPlan, SqlServerGoldenPlans) {
  // The path is built from this variable, so the test stops here if it is not set, before a null
  // pointer could reach the path.
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path file = std::filesystem::path(source) / "tests/unit/schema_core/ddl/golden/plan_mssql.sql";
  const Schema s = dv::test::plan_fixture_schema("mssql");
  GenOptions drop;
  drop.drop_existing = true;
  const auto plain = build_ddl_plan(s, "mssql", {});
  const auto over = build_ddl_plan(s, "mssql", drop);
  ASSERT_TRUE(plain && over);
  const std::string text = plan_text(*plain) + "\n-- drop_existing\n" + plan_text(*over);
  // The new text is written before the file is read again, so a run in this mode passes whatever
  // the plans contain. The changed file has to be read by a person.
  if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
  EXPECT_EQ(text, dv::test::read_file(file));
}

// Tables on a cycle cannot be dropped while their keys tie them together:
// those keys go before any drop, on every dialect that can drop a key.
TEST(BuildDdlPlan, DropExistingUntiesACycleFirst) {
  GenOptions drop;
  drop.drop_existing = true;
  for (const char* dialect : {"postgres", "mariadb", "mssql", "sqlite"}) {
    const auto plan = build_ddl_plan(dv::test::plan_fixture_schema(dialect), dialect, drop);
    ASSERT_TRUE(plan) << dialect;
    // Only the drops are kept, keys and tables in one list, so their order relative to each other
    // is checked too.
    std::vector<std::string> head;
    for (const auto& st : plan->statements) {
      if (st.kind == "drop_foreign_key" || st.kind == "drop_table") head.push_back(st.kind + " " + st.object);
    }
    const std::string d = dialect;
    // Names are quoted with brackets for SQL Server, backticks for MariaDB and double quotes for
    // the rest; only brackets have a different closing sign.
    const std::string q1 = d == "mssql" ? "[" : d == "mariadb" ? "`" : "\"";
    const std::string q2 = d == "mssql" ? "]" : q1;
    const auto ref = [&](const std::string& schema, const std::string& name) {
      // MariaDB and SQLite name the table alone, even where the fixture gives it a schema.
      const bool schemas = d == "postgres" || d == "mssql";
      return (schemas && !schema.empty() ? q1 + schema + q2 + "." : std::string()) + q1 + name + q2;
    };
    std::vector<std::string> want;
    // SQLite has no statement that drops a foreign key, so its list starts with the tables.
    if (d != "sqlite") {
      want = {"drop_foreign_key " + ref("", "departments") + ".FK_Departments_Employees",
              "drop_foreign_key " + ref("", "employees") + ".FK_Employees_Departments"};
    }
    // The two tables of the cycle go first, as they were created last. Then orders goes before
    // customers, the child before its parent.
    for (const char* t : {"employees", "departments"}) want.push_back("drop_table " + ref("", t));
    want.push_back("drop_table " + ref("sales", "orders"));
    want.push_back("drop_table " + ref("sales", "customers"));
    want.push_back("drop_table " + ref("", "categories"));
    EXPECT_EQ(head, want) << dialect;
  }
}

}  // namespace
}  // namespace dv::schema_core
