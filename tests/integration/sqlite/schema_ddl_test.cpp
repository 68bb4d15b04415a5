#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_core/ddl/naming.h"
#include "schema_core/ddl/statements.h"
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
  std::string run_failing(const std::string& sql) {
    const auto r = dv::test::run_process({"sqlite3", "-batch", "-bail", file_}, "PRAGMA foreign_keys = ON;\n" + sql);
    EXPECT_NE(r.exit_code, 0) << sql;
    return r.err;
  }

  dv::test::TempDir dir_;
  std::string file_ = (dir_.path() / "fixture.db").string();
  const Schema schema_ = dv::test::fixture_schema();
  const DialectRules& rules_ = sqlite_rules();
};

TEST_F(SqliteDdl, FixtureCreatesReadsBackAndDrops) {
  run(dv::test::fixture_create_script(rules_));

  // The table text is kept as written, so its generated names arrived whole.
  const Table& customers = schema_.tables[0];
  std::string created = create_table_statement(rules_, customers, schema_.naming, {});
  created.pop_back();
  EXPECT_EQ(run("SELECT sql FROM sqlite_master WHERE name = 'customers';"), created + "\n");

  EXPECT_EQ(run("INSERT INTO customers (full_name) VALUES ('a');"
                "SELECT id, note, path, created_at IS NOT NULL, active FROM customers;"),
            "1|it's|C:\\dir\\|1|1\n");
  EXPECT_NE(run_failing("INSERT INTO customers (full_name) VALUES ('');").find("CK_customers_0f1e2d3c"),
            std::string::npos);

  // The inline foreign key holds and cascades.
  run_failing("INSERT INTO order_items (customer_id, qty) VALUES (999, 1);");
  EXPECT_EQ(run("INSERT INTO order_items (customer_id, qty, price) VALUES (1, 2, 1.5);"
                "SELECT id, total FROM order_items;"),
            "1|3\n");
  EXPECT_EQ(run("DELETE FROM customers; SELECT count(*) FROM order_items;"), "0\n");

  const Table& shipments = schema_.tables[2];
  const std::string long_name = index_constraint_name(shipments.name, shipments.indexes[0], schema_.naming, rules_);
  EXPECT_EQ(run("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name;"),
            "IX_OrderItems_customer_id_qty\n" + long_name + "\nix_positive_qty\n");

  const Table& items = schema_.tables[1];
  run(drop_index_statement(rules_, items, "IX_OrderItems_customer_id_qty") + "\n" +
      drop_index_statement(rules_, items, "IX_OrderItems_customer_id_qty"));
  EXPECT_EQ(run("SELECT count(*) FROM sqlite_master WHERE name = 'IX_OrderItems_customer_id_qty';"), "0\n");

  run(drop_table_statement(rules_, items) + "\n" + drop_table_statement(rules_, customers) + "\n" +
      drop_table_statement(rules_, shipments) + "\n" + drop_table_statement(rules_, shipments));
  EXPECT_EQ(run("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence';"), "0\n");
}

}  // namespace
}  // namespace dv::schema_core
