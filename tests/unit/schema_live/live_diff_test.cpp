// The live diff over a scripted session: the catalogs of an Oracle MySQL
// and a SQL Server database as their servers answer them, a design edited
// from what was read, and the plan that leads there; and the refusals
// that come before any statement is sent.
#include "schema_live/live_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "rows.h"
#include "schema_core/migration/plan.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/catalog_queries.h"
#include "schema_live/introspect.h"
#include "support/files.h"
#include "support/migration_text.h"
#include "support/scripted_session.h"

namespace dv::schema_live {
namespace {

using namespace testing;
using dv::db::DbError;
using dv::db::EngineKind;
using dv::test::result_of;
using dv::test::ScriptedSession;
namespace sc = dv::schema_core;

void answer(ScriptedSession& s, std::string_view dialect, std::map<std::string, dv::db::QueryResult> by_name) {
  for (const auto& q : build_introspection_queries(dialect, {})) s.answer(q.sql, by_name[q.name]);
}

dv::db::Row mysql_column(std::string table, std::int64_t pos, std::string name, std::string type, bool nullable,
                         dv::db::CellValue def = N, std::string extra = "") {
  return {T("shop"), T(std::move(table)), I(pos), T(std::move(name)), T(std::move(type)), T(""),
          T(nullable ? "YES" : "NO"), std::move(def), T(std::move(extra)), T(""), N, N, T(""), T("")};
}

dv::db::Row mysql_index(std::string table, std::string name, bool unique, std::int64_t ord, std::string column) {
  return {T("shop"), T(std::move(table)), T(std::move(name)), I(unique ? 0 : 1), I(ord), T(std::move(column)), N,
          T("BTREE"), T("A"), T("")};
}

// Oracle MySQL 8 (no MariaDB in its version text): customers and orders,
// orders keyed to customers with the index the server made for the key.
void script_mysql(ScriptedSession& s) {
  s.answer("SELECT VERSION() AS v", result_of({"v"}, {{T("8.0.36")}}));
  std::map<std::string, dv::db::QueryResult> r;
  r["columns"] = result_of(
      {"schema_name", "table_name", "attnum", "column_name", "type_text", "DATA_TYPE", "IS_NULLABLE",
       "COLUMN_DEFAULT", "EXTRA", "COLUMN_KEY", "CHARACTER_SET_NAME", "COLLATION_NAME", "COLUMN_COMMENT",
       "GENERATION_EXPRESSION"},
      {mysql_column("customers", 1, "id", "int", false, N, "auto_increment"),
       mysql_column("customers", 2, "email", "varchar(100)", false),
       mysql_column("customers", 3, "name", "varchar(50)", true, T("x")),
       mysql_column("orders", 1, "id", "bigint", false, N, "auto_increment"),
       mysql_column("orders", 2, "customer_id", "int", false),
       mysql_column("orders", 3, "code", "varchar(20)", true),
       mysql_column("orders", 4, "note", "text", true)});
  r["indexes"] = result_of({"schema_name", "table_name", "index_name", "NON_UNIQUE", "ord", "column_name",
                            "SUB_PART", "INDEX_TYPE", "COLLATION", "INDEX_COMMENT"},
                           {mysql_index("customers", "PRIMARY", true, 1, "id"),
                            mysql_index("customers", "uq_email", true, 1, "email"),
                            mysql_index("orders", "PRIMARY", true, 1, "id"),
                            mysql_index("orders", "fk_orders_customer", false, 1, "customer_id"),
                            mysql_index("orders", "ix_code", false, 1, "code")});
  r["foreign_keys"] = result_of({"fk_name", "child_schema", "child_table", "parent_schema", "parent_table",
                                 "child_col", "parent_col", "ord", "on_update", "on_delete"},
                                {{T("fk_orders_customer"), T("shop"), T("orders"), T("shop"), T("customers"),
                                  T("customer_id"), T("id"), I(1), T("NO ACTION"), T("CASCADE")}});
  r["table_options"] =
      result_of({"schema_name", "table_name", "ENGINE", "TABLE_COLLATION", "TABLE_COMMENT"},
                {{T("shop"), T("customers"), T("InnoDB"), T("utf8mb4_0900_ai_ci"), T("")},
                 {T("shop"), T("orders"), T("InnoDB"), T("utf8mb4_0900_ai_ci"), T("")}});
  answer(s, "mysql", r);
}

dv::db::Row mssql_column(std::string table, std::int64_t pos, std::string name, std::string type,
                         std::int64_t length, bool nullable, bool identity = false, dv::db::CellValue def = N) {
  return {T("dbo"), T(std::move(table)), I(pos), T(std::move(name)), T(std::move(type)), I(length), I(0), I(0),
          B(nullable), B(identity), identity ? I(1) : N, identity ? I(1) : N, N, std::move(def), B(false), N};
}

dv::db::Row mssql_index(std::string table, std::string name, bool pk, bool unique, std::string column) {
  return {T("dbo"), T(std::move(table)), T(std::move(name)), B(pk), B(false), B(unique),
          T(pk ? "CLUSTERED" : "NONCLUSTERED"), B(false), N, I(1), B(false), B(false), T(std::move(column))};
}

// The same two tables in dbo, with a comment on orders.
void script_mssql(ScriptedSession& s) {
  std::map<std::string, dv::db::QueryResult> r;
  r["columns"] = result_of(
      {"schema_name", "table_name", "column_id", "column_name", "type_name", "max_length", "precision", "scale",
       "is_nullable", "is_identity", "seed_value", "increment_value", "default_name", "default_def", "is_computed",
       "computed_def"},
      {mssql_column("customers", 1, "id", "int", 4, false, true),
       mssql_column("customers", 2, "email", "nvarchar", 200, false),
       mssql_column("customers", 3, "name", "nvarchar", 100, true, false, T("(N'x')")),
       mssql_column("orders", 1, "id", "bigint", 8, false, true),
       mssql_column("orders", 2, "customer_id", "int", 4, false),
       mssql_column("orders", 3, "code", "nvarchar", 40, true),
       mssql_column("orders", 4, "note", "nvarchar", -1, true)});
  r["indexes"] = result_of({"schema_name", "table_name", "index_name", "is_primary_key", "is_unique_constraint",
                            "is_unique", "type_desc", "has_filter", "filter_definition", "key_ordinal",
                            "is_descending_key", "is_included_column", "column_name"},
                           {mssql_index("customers", "PK_customers", true, true, "id"),
                            mssql_index("customers", "UQ_email", false, true, "email"),
                            mssql_index("orders", "PK_orders", true, true, "id"),
                            mssql_index("orders", "IX_code", false, false, "code")});
  r["foreign_keys"] = result_of({"fk_name", "child_schema", "child_table", "child_col", "parent_schema",
                                 "parent_table", "parent_col", "ord", "on_delete", "on_update"},
                                {{T("FK_orders_customers"), T("dbo"), T("orders"), T("customer_id"), T("dbo"),
                                  T("customers"), T("id"), I(1), T("CASCADE"), T("NO_ACTION")}});
  r["table_options"] = result_of({"schema_name", "table_name", "table_comment"},
                                 {{T("dbo"), T("customers"), N}, {T("dbo"), T("orders"), T("Siparişler")}});
  answer(s, "mssql", r);
}

std::string json_of(const sc::Schema& s) { return *sc::schema_to_json(s); }

sc::Table& table(sc::Schema& s, std::string_view name) {
  for (auto& t : s.tables)
    if (t.name == name) return t;
  ADD_FAILURE() << "no table " << name;
  return s.tables.front();
}

sc::Column& column(sc::Table& t, std::string_view name) {
  for (auto& c : t.columns)
    if (c.name == name) return c;
  ADD_FAILURE() << "no column " << name;
  return t.columns.front();
}

// What the page does: a design read from the database, then edited. A
// table renamed (customers, which also loses its unique index), a column
// renamed by id and widened, one dropped, one added, an index replaced, a
// key's action changed and the comments touched.
sc::Schema edited(sc::Schema s) {
  sc::Table& customers = table(s, "customers");
  customers.name = "clients";
  customers.indexes.clear();
  sc::Table& orders = table(s, "orders");
  sc::Column& code = column(orders, "code");
  code.name = "ref";
  code.data_type = s.dialect == "mssql" ? "nvarchar(40)" : "varchar(40)";
  std::erase_if(orders.columns, [](const sc::Column& c) { return c.name == "note"; });
  sc::Column qty;
  qty.name = "qty";
  qty.data_type = "int32";
  qty.default_value = "1";
  orders.columns.push_back(qty);
  orders.indexes.clear();
  sc::Index ix;
  ix.name = "ix_ref_qty";
  ix.columns = {"ref", "qty"};
  orders.indexes.push_back(ix);
  orders.foreign_keys.at(0).ref_table = "clients";
  orders.foreign_keys.at(0).on_delete = "SET NULL";
  orders.comment = "Sipariş tablosu";
  return s;
}

struct LiveCase {
  const char* dialect;
  EngineKind kind;
  void (*script)(ScriptedSession&);
  const char* database;
};

// Run with DV_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(LiveDiff, EditedDesignOfTheLiveSchemaGivesTheGoldenSteps) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const LiveCase& c : {LiveCase{"mysql", EngineKind::Mysql, script_mysql, "shop"},
                            LiveCase{"mssql", EngineKind::Mssql, script_mssql, "Sales"}}) {
    ScriptedSession s(c.kind);
    c.script(s);
    auto live = introspect_live_schema(s, std::string(c.database), {});
    ASSERT_TRUE(live) << live.error();
    ASSERT_EQ(live->dialect, c.dialect);
    const sc::Schema design = edited(*live);

    // The unedited design has nothing to do.
    auto same = diff_with_live_schema(s, std::string(c.database), json_of(*live), std::nullopt);
    ASSERT_TRUE(same) << same.error();
    auto none = sc::read_migration_plan_json(*same);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(dv::test::plan_text(*none), "") << c.dialect;

    auto text = diff_with_live_schema(s, std::string(c.database), json_of(design), std::nullopt);
    ASSERT_TRUE(text) << text.error();
    auto plan = sc::read_migration_plan_json(*text);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->dialect, c.dialect);
    EXPECT_EQ(plan->from_name, c.database);
    const auto file = std::filesystem::path(source) / "tests/unit/schema_live/golden" /
                      ("live_diff_" + std::string(c.dialect) + ".txt");
    const std::string got = dv::test::plan_text(*plan);
    if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, got);
    EXPECT_EQ(got, dv::test::read_file(file)) << c.dialect;
    for (const auto& sent : s.sent()) EXPECT_EQ(sent.database, c.database) << sent.sql;
  }
}

TEST(LiveDiff, RefusalsAndTheDesignsOwnDialect) {
  sc::Schema design = sc::new_schema("d", "oracle");
  struct Refusal {
    const char* what;
    std::string schema_json;
    std::optional<std::string> scope_json;
    std::string error_start;
    bool sends;
  };
  const std::vector<Refusal> refusals = {
      {"design not JSON", "{", std::nullopt, "Şema JSON hatası: ", false},
      {"scope not a scope", json_of(design), std::string("{\"tables\": 1}"), "Kapsam JSON hatası: ",
       false},
      {"a dialect no rules answer", json_of(design), std::string("  "), "Bilinmeyen dialect: oracle",
       true},
  };
  for (const Refusal& r : refusals) {
    ScriptedSession s(EngineKind::Mysql);
    script_mysql(s);
    auto got = diff_with_live_schema(s, std::string("shop"), r.schema_json, r.scope_json);
    ASSERT_FALSE(got) << r.what;
    EXPECT_THAT(got.error(), ::testing::StartsWith(r.error_start)) << r.what;
    EXPECT_EQ(s.sent().empty(), !r.sends) << r.what;
  }
  {
    ScriptedSession s(DbError::session_not_found("nope"));
    auto got = diff_with_live_schema(s, std::nullopt, json_of(design), std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Oturum bulunamadı: nope");
  }
  {
    // A MariaDB design read against Oracle MySQL's catalogs plans for
    // MariaDB; a scope reads only the tables it names.
    ScriptedSession s(EngineKind::Mysql);
    s.answer("SELECT VERSION() AS v", result_of({"v"}, {{T("8.0.36")}}));
    for (const auto& q : build_introspection_queries("mysql", {"orders"})) s.answer(q.sql, dv::db::QueryResult{});
    design.dialect = "mariadb";
    auto got = diff_with_live_schema(s, std::nullopt, json_of(design), std::string(R"({"tables":["orders"]})"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(sc::read_migration_plan_json(*got)->dialect, "mariadb");
  }
}

}  // namespace
}  // namespace dv::schema_live
