#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/statements.h"
#include "support/plan_fixture.h"
#include "support/plan_runner.h"
#include "support/process.h"
#include "support/schema_fixture.h"
#include "support/test_servers.h"

namespace dv::schema_core {
namespace {

// The fixture's statements run by psql on the test server, in a database of
// their own with the fixture's schema "sales".
class PostgresDdl : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_POSTGRES_HOST");
    DV_SERVER_VALUE(port, "DV_POSTGRES_PORT");
    DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
    DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
    DV_SERVER_VALUE(database, "DV_POSTGRES_DATABASE");
    base_ = {"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", host, "-p", port, "-U", user, "-d"};
    env_ = {"PGPASSWORD=" + password, "PGCLIENTENCODING=UTF8"};
    admin_db_ = database;
    run_in(admin_db_, "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE);");
    run_in(admin_db_, "CREATE DATABASE " + db_ + " ENCODING 'UTF8' TEMPLATE template0;");
    ready_ = true;
    run("CREATE SCHEMA sales;");
  }
  void TearDown() override {
    if (ready_) run_in(admin_db_, "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE);");
  }

  std::string run_in(const std::string& database, const std::string& sql) {
    auto argv = base_;
    argv.push_back(database);
    const auto r = dv::test::run_process(argv, sql, env_);
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  }
  std::string run(const std::string& sql) { return run_in(db_, sql); }
  // With the SQLSTATE in the error line.
  dv::test::ProcessResult attempt(const std::string& sql) {
    auto argv = base_;
    argv.push_back(db_);
    argv.insert(argv.end(), {"-v", "VERBOSITY=verbose"});
    return dv::test::run_process(argv, sql, env_);
  }

  std::vector<std::string> base_, env_;
  std::string admin_db_;
  std::string db_ = "dv_schema_ddl_" + std::to_string(getpid());
  bool ready_ = false;
  const Schema schema_ = dv::test::fixture_schema();
  const DialectRules& rules_ = postgres_rules();
};

TEST_F(PostgresDdl, FixtureCreatesReadsBackAndDrops) {
  run(dv::test::fixture_create_script(rules_));

  // Defaults, the identity seed and step, and the computed column.
  EXPECT_EQ(run("INSERT INTO sales.customers (full_name) VALUES ('a'), ('b') "
                "RETURNING id, note, path, created_at IS NOT NULL, updated_at IS NOT NULL, active;"),
            "100|it's|C:\\dir\\|t|t|t\n105|it's|C:\\dir\\|t|t|t\n");
  EXPECT_EQ(run("SELECT column_name, identity_generation, identity_start, identity_increment "
                "FROM information_schema.columns WHERE table_schema = 'sales' AND is_identity = 'YES' "
                "ORDER BY table_name;"),
            "id|BY DEFAULT|100|5\nid|ALWAYS|1|1\n");
  EXPECT_EQ(run("INSERT INTO sales.order_items (customer_id, qty, price) VALUES (100, 2, 1.5) RETURNING id, total;"),
            "1|3.00\n");

  // Generated names, the long one shortened to 63 bytes and kept whole.
  const Table& customers = schema_.tables[0];
  const Table& items = schema_.tables[1];
  const Table& shipments = schema_.tables[2];
  const std::string long_name = index_constraint_name(shipments.name, shipments.indexes[0], schema_.naming, rules_);
  ASSERT_EQ(long_name.size(), 63u);
  EXPECT_EQ(run("SELECT conname, contype FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace "
                "WHERE n.nspname = 'sales' ORDER BY conname COLLATE \"C\";"),
            "CK_customers_0f1e2d3c|c\nFK_OrderItems_Customers|f\nPK_Customers|p\nPK_OrderItems|p\n"
            "UQ_Customers_full_name|u\npk_shipments|p\n");
  EXPECT_EQ(run("SELECT indexname FROM pg_indexes WHERE schemaname = 'sales' AND indexname NOT IN "
                "(SELECT conname FROM pg_constraint) ORDER BY indexname COLLATE \"C\";"),
            "IX_OrderItems_customer_id_qty\n" + long_name + "\nix_positive_qty\n");
  EXPECT_EQ(run("SELECT pg_get_indexdef('sales.ix_positive_qty'::regclass);"),
            "CREATE INDEX ix_positive_qty ON sales.order_items USING btree (qty) INCLUDE (price) WHERE (qty > 0)\n");

  // The foreign key cascades; then it, an index and the tables are dropped.
  EXPECT_EQ(run("DELETE FROM sales.customers; SELECT count(*) FROM sales.order_items;"), "0\n");
  run(drop_constraint_statement(rules_, items, fk_constraint_name(items.name, items.foreign_keys[0], schema_.naming, rules_)));
  run(drop_index_statement(rules_, items, "IX_OrderItems_customer_id_qty"));
  EXPECT_EQ(run("SELECT count(*) FROM pg_constraint WHERE contype = 'f';"), "0\n");
  EXPECT_EQ(run("SELECT count(*) FROM pg_indexes WHERE indexname = 'IX_OrderItems_customer_id_qty';"), "0\n");

  run(drop_table_statement(rules_, items) + drop_table_statement(rules_, customers) +
      drop_table_statement(rules_, shipments) + drop_table_statement(rules_, shipments));
  EXPECT_EQ(run("SELECT count(*) FROM pg_tables WHERE schemaname = 'sales';"), "0\n");
}

// Tables, foreign keys, indexes, comments and the schema "sales", outside
// the server's own schemas.
constexpr const char* kState =
    "SELECT (SELECT count(*) FROM pg_tables WHERE schemaname IN ('public', 'sales')), "
    "(SELECT count(*) FROM pg_constraint WHERE contype = 'f'), "
    "(SELECT count(*) FROM pg_indexes WHERE schemaname IN ('public', 'sales')), "
    "(SELECT count(*) FROM pg_description d JOIN pg_class c ON c.oid = d.objoid "
    "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN ('public', 'sales')), "
    "(SELECT count(*) FROM pg_namespace WHERE nspname = 'sales');";

TEST_F(PostgresDdl, PlanRunsUndoesToEmptyRunsAgainAndOverItself) {
  run("DROP SCHEMA sales;");
  // 5 primary keys, the unique email, one plain index, 4 support indexes; the
  // table comment and a column's (an empty comment is none to the server).
  // The rows tie the cycle: its keys go first, then the tables, children first.
  dv::test::plan_round_trip(
      dv::test::plan_fixture_schema("postgres"), [&](const std::string& sql) { return attempt(sql); },
      [&](const std::string& sql) { return run(sql); },
      {kState, "5|4|11|2|1\n", "0|0|0|0|0\n",
       "INSERT INTO employees (id) VALUES (1); INSERT INTO departments VALUES (1, 1); UPDATE employees SET dept_id = 1;"});
  EXPECT_EQ(run("SELECT count(*) FROM employees;"), "0\n");
}

const std::regex kErrorLine(R"(ERROR:  ([0-9A-Z]{5}): ([^\n]*))");

// Errors the server gives for DDL, classified by their SQLSTATE and text.
TEST_F(PostgresDdl, ClassifiesTheServersOwnErrors) {
  run("CREATE TABLE p (id int PRIMARY KEY, code varchar(10) UNIQUE, wide text);"
      "CREATE TABLE c (id int PRIMARY KEY, pid int, CONSTRAINT fk_c_p FOREIGN KEY (pid) REFERENCES p (id));"
      "CREATE INDEX ix_wide ON p (wide);"
      "INSERT INTO p VALUES (1, 'a', NULL);");
  dv::test::expect_error_classes(
      "postgres",
      {
          {"duplicate table", "CREATE TABLE p (id int);", "C002"},
          {"duplicate constraint name", "ALTER TABLE c ADD CONSTRAINT fk_c_p FOREIGN KEY (pid) REFERENCES p (id);",
           "C013"},
          // 42804 is not in the table; the message names the foreign key.
          {"malformed foreign key", "CREATE TABLE m (code int, FOREIGN KEY (code) REFERENCES p (code));", "C008"},
          {"unique violation", "INSERT INTO p VALUES (2, 'a', NULL);", "C013"},
          {"foreign key violation", "INSERT INTO c VALUES (1, 99);", "C008"},
          {"missing referenced table", "CREATE TABLE n (x int REFERENCES nowhere (id));", "C009"},
          {"over-long key",
           "INSERT INTO p SELECT 3, 'b', string_agg(md5(i::text), '') FROM generate_series(1, 400) i;", "P001"},
      },
      [&](const std::string& sql) { return attempt(sql); }, kErrorLine);
  // An identifier over 63 bytes is no error here: the server cuts it with a notice.
  const auto cut = attempt("CREATE TABLE " + std::string(70, 'x') + " (id int);");
  EXPECT_EQ(cut.exit_code, 0) << cut.err;
  EXPECT_NE(cut.err.find("NOTICE:  42622"), std::string::npos) << cut.err;
}

TEST_F(PostgresDdl, GeneratedPlansRunClean) {
  dv::test::run_generated_plans(
      "postgres", 12, [&] { run("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public;"); },
      [&](const std::string& sql) { return attempt(sql); }, kErrorLine);
}

}  // namespace
}  // namespace dv::schema_core
