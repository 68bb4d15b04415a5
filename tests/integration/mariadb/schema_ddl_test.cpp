/*
 * Runs generated DDL on a live MariaDB server through the mariadb command-line client and compares
 * what the server's catalogue or error output says with fixed text. The fixture gives each test a
 * newly created database; run() is for SQL that has to succeed and returns its output, while
 * attempt() hands back the raw process result so that a caller can judge a failure. The plan tests
 * pass these two as callbacks to shared runners, and kErrorLine pulls code and text out of the
 * client's error output.
 */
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

// The fixture's statements run by the mariadb client on the test server,
// in a database of their own.
class MariadbDdl : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    // --no-defaults has to be the first option or the client rejects it. --batch, --raw and
    // --skip-column-names give bare tab-separated rows without escaping, so the expected strings
    // hold real newlines and backslashes.
    base_ = {"mariadb", "--no-defaults", "--protocol=TCP", "-h", host, "-P", port, "-u", user,
             "--batch", "--raw", "--skip-column-names", "--default-character-set=utf8mb4"};
    env_ = {"MYSQL_PWD=" + password};
    // Goes through run_in with no database, since the client would fail to log in to one that does
    // not exist yet. The leading DROP clears a database left behind by an earlier process with the
    // same pid.
    run_in({}, "DROP DATABASE IF EXISTS " + db_ + "; CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4;");
    // Set last, so TearDown sends nothing when set-up ended before the database was made.
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) run_in({}, "DROP DATABASE IF EXISTS " + db_ + ";");
  }

  // A failing statement is recorded with EXPECT, so the test goes on and the caller still gets
  // whatever was printed. An empty database name logs in without selecting one.
  std::string run_in(const std::string& database, const std::string& sql) {
    auto argv = base_;
    if (!database.empty()) argv.push_back(database);
    const auto r = dv::test::run_process(argv, sql, env_);
    EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.err;
    return r.out;
  }
  std::string run(const std::string& sql) { return run_in(db_, sql); }
  // Same call as run() without the exit code check, for SQL that may fail; the caller reads
  // exit_code and err itself.
  dv::test::ProcessResult attempt(const std::string& sql) {
    auto argv = base_;
    argv.push_back(db_);
    return dv::test::run_process(argv, sql, env_);
  }

  std::vector<std::string> base_, env_;
  // The pid keeps test processes that run side by side on one server apart. Tests within a process
  // share the name, which works because each SetUp recreates the database.
  std::string db_ = "dv_schema_ddl_" + std::to_string(getpid());
  bool ready_ = false;
  const Schema schema_ = dv::test::fixture_schema();
  const DialectRules& rules_ = mariadb_rules();
};

// The steps build on each other: the customer inserted for the defaults check is the parent of the
// later order row, and the drops at the end expect everything before them to be in place.
TEST_F(MariadbDdl, FixtureCreatesReadsBackAndDrops) {
  run(dv::test::fixture_create_script(rules_));

  // Defaults: a doubled quote, a trailing backslash, now with and without precision.
  EXPECT_EQ(run("SELECT COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                "AND TABLE_NAME = 'customers' AND COLUMN_DEFAULT IS NOT NULL ORDER BY ORDINAL_POSITION;"),
            "note\t'it''s'\npath\t'C:\\\\dir\\\\'\ncreated_at\tcurrent_timestamp()\nupdated_at\tcurrent_timestamp(6)\n"
            "active\t1\n");
  // The insert names full_name alone, so the other columns show their defaults as stored values.
  // The catalogue gave path as the SQL literal 'C:\\dir\\'; read as data it is C:\dir\, with
  // single backslashes.
  EXPECT_EQ(run("INSERT INTO customers (full_name) VALUES ('a');"
                "SELECT id, note, path, created_at IS NOT NULL, updated_at IS NOT NULL, active FROM customers;"),
            "1\tit's\tC:\\dir\\\t1\t1\t1\n");

  // Comments are kept with the table and the column.
  EXPECT_EQ(run("SELECT TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                "AND TABLE_NAME = 'customers';"),
            "Müşteri\nlistesi\n");
  // The apostrophe checks the quoting of comment text, and the non-ASCII letters need utf8mb4 from
  // script to catalogue.
  EXPECT_EQ(run("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                "AND TABLE_NAME = 'customers' AND COLUMN_NAME = 'full_name';"),
            "Müşteri's name\n");

  // Generated names (the server names every primary key PRIMARY).
  EXPECT_EQ(run("SELECT TABLE_NAME, CONSTRAINT_NAME, CONSTRAINT_TYPE FROM information_schema.TABLE_CONSTRAINTS "
                "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, CONSTRAINT_NAME;"),
            "customers\tCK_customers_0f1e2d3c\tCHECK\ncustomers\tPRIMARY\tPRIMARY KEY\n"
            "customers\tUQ_Customers_full_name\tUNIQUE\norder_items\tFK_OrderItems_Customers\tFOREIGN KEY\n"
            "order_items\tPRIMARY\tPRIMARY KEY\nshipment_tracking_events_archive\tPRIMARY\tPRIMARY KEY\n");
  // Taken by position, so reordering the tables in the fixture breaks the checks below.
  const Table& customers = schema_.tables[0];
  const Table& items = schema_.tables[1];
  const Table& shipments = schema_.tables[2];
  const std::string long_name = index_constraint_name(shipments.name, shipments.indexes[0], schema_.naming, rules_);
  // MariaDB allows 64 characters in an identifier, and this name must use exactly that many. The
  // assertion stops the test here because the name is part of the next expected list.
  ASSERT_EQ(long_name.size(), 64u);
  // STATISTICS has a row per indexed column, hence DISTINCT. BINARY sorts by bytes, which puts
  // ix_positive_qty after the upper-case names; a case-insensitive order would mix it in with the
  // IX_ ones.
  EXPECT_EQ(run("SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                "AND INDEX_NAME <> 'PRIMARY' ORDER BY BINARY INDEX_NAME;"),
            "IX_OrderItems_customer_id_qty\n" + long_name + "\nUQ_Customers_full_name\nix_positive_qty\n");

  // The foreign key holds and cascades; the computed column is stored.
  EXPECT_EQ(run("INSERT INTO order_items (customer_id, qty, price) VALUES (1, 2, 1.5); SELECT total FROM order_items;"),
            "3.00\n");
  // The order row above points at customer 1, so deleting the customers must empty order_items
  // through the cascade.
  EXPECT_EQ(run("DELETE FROM customers; SELECT COUNT(*) FROM order_items;"), "0\n");

  // The constraint goes before the index because MariaDB refuses to drop an index that a foreign
  // key still needs.
  run(drop_constraint_statement(rules_, items, fk_constraint_name(items.name, items.foreign_keys[0], schema_.naming, rules_)));
  run(drop_index_statement(rules_, items, "IX_OrderItems_customer_id_qty"));
  EXPECT_EQ(run("SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = DATABASE() "
                "AND CONSTRAINT_TYPE = 'FOREIGN KEY';"),
            "0\n");
  EXPECT_EQ(run("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                "AND INDEX_NAME = 'IX_OrderItems_customer_id_qty';"),
            "0\n");

  // The strings are joined with nothing between them, so each statement must bring its own
  // terminator. Dropping shipments twice checks that a table already gone is no error, as run()
  // would report one.
  run(drop_table_statement(rules_, items) + drop_table_statement(rules_, customers) +
      drop_table_statement(rules_, shipments) + drop_table_statement(rules_, shipments));
  EXPECT_EQ(run("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE();"), "0\n");
}

// Tables, foreign keys, indexes (per table) and table comments.
constexpr const char* kState =
    "SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()), "
    "(SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = DATABASE() "
    "AND CONSTRAINT_TYPE = 'FOREIGN KEY'), "
    "(SELECT COUNT(DISTINCT TABLE_NAME, INDEX_NAME) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()), "
    "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_COMMENT <> '');";

// The expected state row reads 5 tables, 4 foreign keys, 11 indexes (5 + 1 + 1 + 4) and 1 table
// comment; the all-zero row is the emptied database.
TEST_F(MariadbDdl, PlanRunsUndoesToEmptyRunsAgainAndOverItself) {
  // 5 primary keys, the unique email, one plain index, 4 support indexes.
  // The rows tie the cycle: its keys go first, then the tables, children first.
  dv::test::plan_round_trip(
      dv::test::plan_fixture_schema("mariadb"), [&](const std::string& sql) { return attempt(sql); },
      [&](const std::string& sql) { return run(sql); },
      {kState, "5\t4\t11\t1\n", "0\t0\t0\t0\n",
       "INSERT INTO employees (id) VALUES (1); INSERT INTO departments VALUES (1, 1); UPDATE employees SET dept_id = 1;"});
  // The employee row handed to the round trip must be gone by now, yet the table must exist, or
  // the client would fail and run() would report it.
  EXPECT_EQ(run("SELECT COUNT(*) FROM employees;"), "0\n");
}

const std::regex kErrorLine(R"(ERROR (\d+) \([0-9A-Z]+\) at line \d+: ([^\n]*))");

// Errors the server gives for DDL, classified by their real code and text.
// The server reports a malformed key, a key to a missing table and a
// duplicate constraint name all as 1005 with an errno inside the text.
TEST_F(MariadbDdl, ClassifiesTheServersOwnErrors) {
  // Each piece serves a case below: the row 'a' for the unique violation, fk_c_p for the repeated
  // constraint name, and wide, which has no index, for the malformed key.
  run("CREATE TABLE p (id INT PRIMARY KEY, code VARCHAR(10) UNIQUE, wide VARCHAR(2000));"
      "CREATE TABLE c (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_c_p FOREIGN KEY (pid) REFERENCES p (id));"
      "INSERT INTO p VALUES (1, 'a', NULL);");
  // A case is a label, the failing SQL and the expected class, with nullopt where no class is
  // expected. 65 characters is one past the identifier limit, and wide at 2000 characters of 4
  // bytes needs 8000 bytes, beyond InnoDB's 3072-byte key limit.
  dv::test::expect_error_classes(
      "mariadb",
      {
          {"duplicate table", "CREATE TABLE p (id INT);", "C002"},
          {"duplicate constraint name",
           "CREATE TABLE d (pid INT, CONSTRAINT fk_c_p FOREIGN KEY (pid) REFERENCES p (id));", "Y013"},
          {"malformed foreign key", "CREATE TABLE m (code INT, FOREIGN KEY (code) REFERENCES p (wide));", "Y013"},
          {"unique violation", "INSERT INTO p VALUES (2, 'a', NULL);", "C013"},
          {"foreign key violation", "INSERT INTO c VALUES (1, 99);", "C008"},
          {"missing referenced table", "CREATE TABLE n (x INT, FOREIGN KEY (x) REFERENCES nowhere (id));", "Y013"},
          {"over-long identifier", "CREATE INDEX " + std::string(65, 'x') + " ON p (code);", "C012"},
          // A table name lands on 1103, a column name on 1166: codes the table leaves out.
          {"over-long table name", "CREATE TABLE " + std::string(65, 'x') + " (id INT);", std::nullopt},
          {"over-long key", "CREATE INDEX ix_wide ON p (wide, code);", "Y007"},
      },
      [&](const std::string& sql) { return attempt(sql); }, kErrorLine);
}

TEST_F(MariadbDdl, GeneratedPlansRunClean) {
  // The first callback recreates the database, which gives the runner a way back to an empty one.
  // It logs in without a database because the one it would select is being dropped.
  dv::test::run_generated_plans(
      "mariadb", 8,
      [&] { run_in({}, "DROP DATABASE IF EXISTS " + db_ + "; CREATE DATABASE " + db_ + " CHARACTER SET utf8mb4;"); },
      [&](const std::string& sql) { return attempt(sql); }, kErrorLine);
}

}  // namespace
}  // namespace dv::schema_core
