/*
 * Runs the DDL that schema_core generates for SQLite on a real SQLite and checks what the database
 * then holds. The fixture tests pipe scripts into the sqlite3 shell, whose database file carries
 * tables and rows from one run to the next, while connection settings start afresh. The other
 * tests call libsqlite3 on in-memory databases, either feeding result codes and messages to
 * classify_ddl_failure or executing plans from build_ddl_plan. The migration test builds a schema,
 * fills it, then applies the steps of diff_schemas on the same connection, with the plan's
 * pre-session statements before the transaction.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "schema_core/ddl/ddl_failure.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/statements.h"
#include "schema_core/migration/schema_diff.h"
#include "support/design_builders.h"
#include "support/plan_fixture.h"
#include "support/plan_runner.h"
#include "support/process.h"
#include "support/schema_fixture.h"
#include "support/temp_dir.h"

namespace dv::schema_core {
namespace {

// The fixture's statements run by the sqlite3 shell on a database file.
class SqliteDdl : public ::testing::Test {
 protected:
  std::string run(const std::string& sql) {
    const auto r = dv::test::run_process({"sqlite3", "-batch", "-bail", file_}, "PRAGMA foreign_keys = ON;\n" + sql);
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  }
  // The opposite of run(): a clean exit is the failure, and the shell's error text comes back for
  // the caller to search.
  std::string run_failing(const std::string& sql) {
    const auto r = dv::test::run_process({"sqlite3", "-batch", "-bail", file_}, "PRAGMA foreign_keys = ON;\n" + sql);
    EXPECT_NE(r.exit_code, 0) << sql;
    return r.err;
  }

  dv::test::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string file_ = (dir_.path() / "fixture.db").string();
  const Schema schema_ = dv::test::fixture_schema();
  const DialectRules& rules_ = sqlite_rules();
};

TEST_F(SqliteDdl, FixtureCreatesReadsBackAndDrops) {
  run(dv::test::fixture_create_script(rules_));

  // The table text is kept as written, so its generated names arrived whole.
  const Table& customers = schema_.tables[0];
  // sqlite_master keeps the statement without its terminator, so the last character is dropped,
  // and the shell ends its output with a newline.
  std::string created = create_table_statement(rules_, customers, schema_.naming, {});
  created.pop_back();
  EXPECT_EQ(run("SELECT sql FROM sqlite_master WHERE name = 'customers';"), created + "\n");

  // Only full_name is given, so the other values come from the table's definition. The quote in
  // it's and the backslashes of the path show that default literals survive quoting. The creation
  // time varies, so it is only tested for not being null.
  EXPECT_EQ(run("INSERT INTO customers (full_name) VALUES ('a');"
                "SELECT id, note, path, created_at IS NOT NULL, active FROM customers;"),
            "1|it's|C:\\dir\\|1|1\n");
  // The error text has to carry the constraint's name, which shows that the name reached the
  // database.
  EXPECT_NE(run_failing("INSERT INTO customers (full_name) VALUES ('');").find("CK_customers_0f1e2d3c"),
            std::string::npos);

  // The inline foreign key holds and cascades.
  run_failing("INSERT INTO order_items (customer_id, qty) VALUES (999, 1);");
  // The total is not inserted but computed by the table: 2 * 1.5 gives 3. The id is 1 because the
  // refused insert before it left no row.
  EXPECT_EQ(run("INSERT INTO order_items (customer_id, qty, price) VALUES (1, 2, 1.5);"
                "SELECT id, total FROM order_items;"),
            "1|3\n");
  EXPECT_EQ(run("DELETE FROM customers; SELECT count(*) FROM order_items;"), "0\n");

  const Table& shipments = schema_.tables[2];
  const std::string long_name = index_constraint_name(shipments.name, shipments.indexes[0], schema_.naming, rules_);
  // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have a null sql and are left out.
  // The sort is bytewise, so upper-case IX comes before lower-case ix.
  EXPECT_EQ(run("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name;"),
            "IX_OrderItems_customer_id_qty\n" + long_name + "\nix_positive_qty\n");

  const Table& items = schema_.tables[1];
  // The same drop twice in one script: under -bail the second would fail the run if it did not
  // tolerate a missing index.
  run(drop_index_statement(rules_, items, "IX_OrderItems_customer_id_qty") + "\n" +
      drop_index_statement(rules_, items, "IX_OrderItems_customer_id_qty"));
  EXPECT_EQ(run("SELECT count(*) FROM sqlite_master WHERE name = 'IX_OrderItems_customer_id_qty';"), "0\n");

  // The referencing table goes before customers, and the repeated last drop must pass on a table
  // that is already gone.
  run(drop_table_statement(rules_, items) + "\n" + drop_table_statement(rules_, customers) + "\n" +
      drop_table_statement(rules_, shipments) + "\n" + drop_table_statement(rules_, shipments));
  // SQLite creates sqlite_sequence for AUTOINCREMENT and does not let it be dropped, so it is not
  // counted.
  EXPECT_EQ(run("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence';"), "0\n");
}

TEST_F(SqliteDdl, PlanRunsUndoesToEmptyRunsAgainAndOverItself) {
  // Tables, the written indexes (the unique email, one plain index, 4
  // support indexes) and the inline foreign keys. Inline keys cannot be
  // dropped first: a row of the cycle that references another would fail
  // the drop's implicit delete outside a transaction with deferred keys.
  dv::test::plan_round_trip(
      dv::test::plan_fixture_schema("sqlite"),
      [&](const std::string& sql) { return dv::test::run_process({"sqlite3", "-batch", "-bail", file_}, sql); },
      [&](const std::string& sql) { return run(sql); },
      {"SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'), "
       "(SELECT count(*) FROM sqlite_master WHERE type = 'index'), "
       "(SELECT count(*) FROM sqlite_master m, pragma_foreign_key_list(m.name) WHERE m.type = 'table');",
       "5|6|4\n", "0|0|0\n",
       "INSERT INTO employees (id) VALUES (1); INSERT INTO categories VALUES (1, NULL), (2, 1);"
       "INSERT INTO customers (email) VALUES ('a'); INSERT INTO orders (customer_id, placed_at) VALUES (1, 'x');"});
  // The table is there at the end, but the employee with id 1 from the text above is not in it.
  EXPECT_EQ(run("SELECT count(*) FROM employees;"), "0\n");
}

// Errors of DDL and of rows, classified by the codes libsqlite3 reports
// (primary codes, as the engine reads them) and its texts. SQLite has no
// identifier or key size limit to overstep.
TEST(SqliteDdlErrors, ClassifiesTheLibrarysOwnErrors) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // Only the code is returned; the text is freed here and read later from the handle with
  // sqlite3_errmsg.
  const auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc;
  };
  // SQLite does not look for a foreign key's target at CREATE TABLE, so n can point at a table
  // that does not exist. Index names are shared by the whole database, so ix_code on p also blocks
  // that name on c.
  ASSERT_EQ(exec("PRAGMA foreign_keys = ON;"
                 "CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT UNIQUE);"
                 "CREATE TABLE c (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES p (id));"
                 "CREATE INDEX ix_code ON p (code);"
                 "CREATE TABLE n (x INTEGER REFERENCES nowhere (id));"
                 "INSERT INTO p VALUES (1, 'a');"),
            SQLITE_OK);
  struct Case {
    const char* what;
    const char* sql;
    // Empty when the failure is expected to get no class.
    std::optional<std::string> code;
  };
  // Each statement fails and changes nothing, so the cases do not depend on each other. The row
  // (2, 'a') repeats only the code and (1, 'b') only the id, which keeps the unique and primary
  // key violations apart.
  const Case cases[] = {
      {"duplicate table", "CREATE TABLE p (id INTEGER);", "C002"},
      {"duplicate index name", "CREATE INDEX ix_code ON c (pid);", "C002"},
      {"malformed foreign key", "CREATE TABLE m (a INTEGER, b INTEGER, FOREIGN KEY (a, b) REFERENCES p (id));", "C008"},
      {"unique violation", "INSERT INTO p VALUES (2, 'a');", "S008"},
      {"primary key violation", "INSERT INTO p VALUES (1, 'b');", "S008"},
      {"foreign key violation", "INSERT INTO c VALUES (1, 99);", "S008"},
      // Only a row finds the missing table, and its text names no class.
      {"missing referenced table", "INSERT INTO n VALUES (1);", std::nullopt},
  };
  for (const Case& c : cases) {
    const int rc = exec(c.sql);
    ASSERT_NE(rc, SQLITE_OK) << c.what;
    // Read before anything else uses the handle, since the next call may replace it. The code
    // alone says little here: unique, primary key and foreign key violations all return 19.
    const std::string message = sqlite3_errmsg(db);
    const DdlFailureClass got = classify_ddl_failure("sqlite", std::to_string(rc), message);
    EXPECT_EQ(got.code, c.code) << c.what << ": " << rc << " " << message << " -> " << got.message;
  }
  // With extended codes a primary-key violation is 1555, in the table too.
  sqlite3_extended_result_codes(db, 1);
  // An extended code holds the primary one in its low byte: 1555 is 6 * 256 + 19.
  ASSERT_EQ(exec("INSERT INTO p VALUES (1, 'b');"), 1555);
  EXPECT_EQ(classify_ddl_failure("sqlite", "1555", sqlite3_errmsg(db)).message, "PRIMARY KEY/UNIQUE ihlali.");
  sqlite3_close(db);
}

// Generated designs, planned and run statement by statement; a refusal is
// shown with its class.
TEST(SqliteDdlErrors, GeneratedPlansRunClean) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    // The second argument runs from 2 at seed 1 to 30 at seed 29, falls to 1 at seed 30 and ends
    // at 11.
    const Schema design = dv::test::plannable_schema(seed, 1 + seed % 30, "sqlite");
    const auto plan = build_ddl_plan(design, "sqlite", {});
    ASSERT_TRUE(plan) << seed << "\n" << dv::test::findings_text(plan.error());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const auto& p : plan->pre_session) ASSERT_EQ(sqlite3_exec(db, p.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto& st : plan->statements) {
      const int rc = sqlite3_exec(db, st.sql.c_str(), nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) continue;
      const DdlFailureClass c = classify_ddl_failure("sqlite", std::to_string(rc), sqlite3_errmsg(db));
      // Later statements may need the one that failed, so the plan stops here. The failure is not
      // fatal and the break leaves only the inner loop, so the handle is closed and the next seed
      // still runs.
      ADD_FAILURE() << "seed " << seed << ": " << st.sql << "\n" << sqlite3_errmsg(db) << " -> "
                    << c.code.value_or("-") << " " << c.message;
      break;
    }
    sqlite3_close(db);
  }
}

// What libsqlite3 says of running SQL on DB; empty when it ran.
std::string error_of(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  // A failure without a text becomes "failed", so an empty result can only mean success.
  return rc == SQLITE_OK ? std::string() : message.empty() ? "failed" : message;
}

// A STRICT plan of a column of every kind runs on libsqlite3, and a row of
// each kind's values reads back as written.
TEST(SqliteDdlStrict, EveryKindCreatesAndReadsBack) {
  using namespace testing;
  struct Case {
    const char* type;
    const char* value;  // as inserted, and as quote() reads it back
  };
  // quote() shows the storage class as well as the value: text comes back in quotes, a blob as
  // X'..' and numbers bare. So dec must keep '12.34' as text while dec_n holds a number.
  // 9000000000 needs more than 32 bits, and 1.5 and 2.25 are exact in binary, so no rounding
  // shows.
  const std::pair<const char*, Case> cases[] = {
      {"i8", {"int8", "7"}},
      {"i16", {"smallint", "300"}},
      {"i32", {"int32", "70000"}},
      {"i64", {"bigint", "9000000000"}},
      {"f32", {"float32", "1.5"}},
      {"f64", {"double", "2.25"}},
      {"dec", {"decimal(10,2)", "'12.34'"}},
      {"dec_n", {"numeric(10,2)", "12.5"}},
      {"b", {"bool", "1"}},
      {"s", {"string(10)", "'abc'"}},
      {"ns", {"nvarchar(max)", "'çok'"}},
      {"txt", {"text", "'long'"}},
      {"bin", {"varbinary(4)", "X'01FF'"}},
      {"u", {"uuid", "'0f1e2d3c-0000-4000-8000-000000000000'"}},
      {"j", {"json", "'{\"a\":1}'"}},
      {"d", {"date", "'2024-01-02'"}},
      {"t", {"time(3)", "'10:11:12.345'"}},
      {"dt", {"datetime(6)", "'2024-01-02 10:11:12.123456'"}},
      {"tz", {"timestamp(6) with time zone", "'2024-01-02T10:11:12Z'"}},
      {"g", {"geometry", "'POINT(1 2)'"}},
  };
  std::vector<Column> columns = {identity("id", "int32")};
  std::string names = "id", values = "1";
  for (const auto& [name, c] : cases) {
    columns.push_back(col(name, c.type, true));
    names += std::string(", ") + name;
    values += std::string(", ") + c.value;
  }
  // A STRICT table accepts only a few type names, such as INTEGER, REAL, TEXT, BLOB and ANY, so
  // creating it already checks the type name chosen for every column.
  const auto plan = build_ddl_plan(design("sqlite", {tbl("every_kind", columns)}), "sqlite", {.sqlite_strict = true});
  ASSERT_TRUE(plan) << dv::test::findings_text(plan.error());

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const auto exec = [&](const std::string& sql) { return error_of(db, sql); };
  for (const auto& st : plan->statements) ASSERT_EQ(exec(st.sql), "") << st.sql;
  ASSERT_EQ(exec("INSERT INTO every_kind (" + names + ") VALUES (" + values + ");"), "");
  for (const auto& [name, c] : cases) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT quote(" + std::string(name) + ") FROM every_kind;").c_str(), -1, &st,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << name;
    // The text belongs to the statement and is gone after finalize, so it is compared first.
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), std::string(c.value)) << name << " " << c.type;
    sqlite3_finalize(st);
  }
  // The table is STRICT indeed: text is no integer there.
  EXPECT_NE(exec("INSERT INTO every_kind (id, i32) VALUES (2, 'x');").find("cannot store TEXT value in INTEGER column"),
            std::string::npos);
  sqlite3_close(db);
}

// A parent rebuilt by a migration plan keeps the rows of its children, the
// cascading one and the plain one, and the keys hold afterwards.
TEST(SqliteMigration, RebuiltParentKeepsItsChildrensRows) {
  using namespace testing;
  Table parent = tbl("parent", {col("id", "int64"), col("code", "varchar(10)")});
  parent.id = "t-parent";
  Table cascading = tbl("kids", {col("id", "int64"), col("parent_id", "int64", true)});
  cascading.foreign_keys = {fk("f1", {"parent_id"}, "parent", {"id"}, "CASCADE")};
  Table plain = tbl("notes", {col("id", "int64"), col("parent_id", "int64", true)});
  plain.foreign_keys = {fk("f2", {"parent_id"}, "parent", {"id"}, "NO ACTION")};
  const Schema current = design("sqlite", {parent, cascading, plain});
  // Starting from a copy keeps the ids equal on both sides, which lets the diff match the renamed
  // column with its old self.
  Schema designed = current;
  // ALTER TABLE in SQLite cannot change a column's declared type, so this change calls for a new
  // table.
  designed.tables[0].columns[1].data_type = "varchar(40)";
  designed.tables[0].columns[1].name = "label";  // renamed by id: its rows move along
  designed.tables[0].columns.push_back(col("twice", "int64", true));
  designed.tables[0].columns.back().generated_expression = "id * 2";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const auto exec = [&](const std::string& sql) { EXPECT_EQ(error_of(db, sql), "") << sql; };
  // Joins the first column of every row, each followed by a newline, with null spelled out: rows 1
  // and 2 give "1\n2\n".
  const auto scalar = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* v = sqlite3_column_text(st, 0);
      out += (v ? reinterpret_cast<const char*>(v) : "null") + std::string("\n");
    }
    sqlite3_finalize(st);
    return out;
  };
  const auto created = build_ddl_plan(current, "sqlite", {});
  ASSERT_TRUE(created);
  for (const auto& p : created->pre_session) exec(p);
  for (const auto& st : created->statements) exec(st.sql);
  // Parent 2 has a kid but no note, so deleting it later meets only the cascading key and NO
  // ACTION does not refuse it.
  exec("INSERT INTO parent VALUES (1, 'a'), (2, 'b'); INSERT INTO kids VALUES (1, 1), (2, 2); "
       "INSERT INTO notes VALUES (1, 1);");

  const auto plan = diff_schemas(designed, current, "sqlite");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->pre_session, (std::vector<std::string>{"PRAGMA foreign_keys = OFF;"}));
  for (const auto& p : plan->pre_session) exec(p);
  exec("BEGIN;");
  for (const auto& st : plan->steps) exec(st.sql);
  exec("COMMIT; PRAGMA foreign_keys = ON;");

  EXPECT_EQ(scalar("SELECT count(*) FROM kids;") + scalar("SELECT count(*) FROM notes;"), "2\n1\n");
  // The old code values now stand under label, and twice is computed from the id: 2 * 2 gives 4.
  EXPECT_EQ(scalar("SELECT id || ':' || label || ':' || twice FROM parent ORDER BY id;"), "1:a:2\n2:b:4\n");
  // Turning enforcement back on does not examine existing rows, so they are checked separately.
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_foreign_key_check;"), "0\n");
  EXPECT_EQ(scalar("PRAGMA foreign_keys;"), "1\n");
  // The cascade removes kid 2 and leaves one, so the child's key works against the rebuilt parent.
  exec("DELETE FROM parent WHERE id = 2;");
  EXPECT_EQ(scalar("SELECT count(*) FROM kids;"), "1\n");
  // The second diff of the same design finds nothing to do.
  Schema again = designed;
  EXPECT_TRUE(diff_schemas(designed, again, "sqlite")->steps.empty());
  sqlite3_close(db);
}

}  // namespace
}  // namespace dv::schema_core
