// Live introspection of a MariaDB database made for the test, through the
// manager as the command reaches it, and the round trip through a plan.
#include <gtest/gtest.h>

#include <unistd.h>

#include "db/manager/manager.h"
#include "mariadb_env.h"
#include "schema_apply/apply_engine.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/migration/schema_diff.h"
#include "schema_live/catalog_queries.h"
#include "schema_live/introspect.h"
#include "schema_live/manager_session.h"
#include "support/live_schema.h"
#include "support/recording_engine.h"

namespace dv::schema_live {
namespace {

namespace sc = dv::schema_core;

// Composite keys, key actions, unique, descending and support indexes,
// checks named alike on two tables, comments, defaults, auto-increment,
// generated columns and a view.
const char* const kFixture[] = {
    "CREATE TABLE customers ("
    " id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " email VARCHAR(100) NOT NULL,"
    " name VARCHAR(50) NOT NULL DEFAULT 'it''s',"
    " created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " active TINYINT(1) NOT NULL DEFAULT 1,"
    " score DECIMAL(8,2) NULL DEFAULT 0.00 COMMENT 'Puan',"
    " upper_email VARCHAR(100) AS (UPPER(email)) VIRTUAL,"
    " doubled INT AS (CHAR_LENGTH(email) * 2) STORED,"
    " CONSTRAINT uq_email UNIQUE (email),"
    " CHECK (score >= 0)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci COMMENT='Müşteriler'",
    "CREATE TABLE orders ("
    " customer_id INT UNSIGNED NOT NULL,"
    " seq INT NOT NULL,"
    " note TEXT,"
    " qty INT NOT NULL DEFAULT 1,"
    " PRIMARY KEY (customer_id, seq),"
    " KEY ix_seq_desc (seq DESC, qty),"
    " CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)"
    "   ON DELETE CASCADE ON UPDATE RESTRICT,"
    " CHECK (qty > 0)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
    "CREATE VIEW v_orders AS SELECT customer_id, seq FROM orders",
};

// A foreign key whose columns lead no index: the server makes one under
// the key's name, where a plan adds its own support index named by the
// index pattern; either reads as the key's.
const char* const kSupportIndexFixture =
    "CREATE TABLE order_lines ("
    " id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " customer_id INT UNSIGNED NULL,"
    " seq INT NULL,"
    " CONSTRAINT fk_order_lines FOREIGN KEY (customer_id, seq) REFERENCES orders (customer_id, seq)"
    "   ON DELETE SET NULL"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

class MariadbIntrospect : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(p);
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    session_.emplace(manager_, *h);
    const std::string tag = std::to_string(::getpid());
    source_ = "dv_introspect_src_" + tag;
    target_ = "dv_introspect_dst_" + tag;
    for (const auto& db : {source_, target_}) {
      exec("DROP DATABASE IF EXISTS `" + db + "`");
      exec("CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
    }
  }
  void TearDown() override {
    if (!session_) return;
    for (const auto& db : {source_, target_}) (void)session_->execute("DROP DATABASE IF EXISTS `" + db + "`", {});
  }
  void exec(const std::string& sql, const std::optional<std::string>& db = std::nullopt) {
    auto r = session_->execute(sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  sc::Schema read(const std::string& db, IntrospectScope scope = {}) {
    return dv::test::read_live_schema(*session_, db, scope);
  }

  dv::db::DbManager manager_;
  std::optional<ManagerSession> session_;
  std::string source_, target_;
};

TEST_F(MariadbIntrospect, EveryQueryRunsScopedAndUnscoped) {
  for (const char* dialect : {"mariadb", "mysql"}) {
    for (const auto& tables : {std::vector<std::string>{}, std::vector<std::string>{"O'Brien", "a\\b", "orders"}}) {
      for (const auto& q : build_introspection_queries(dialect, tables)) {
        if (std::string_view(dialect) == "mysql" && q.name == "checks") continue;  // MySQL 8's catalog only
        auto r = session_->run_query(q.sql, source_);
        EXPECT_TRUE(r) << dialect << " " << q.name << ": " << (r ? "" : r.error().message());
      }
    }
  }
}

TEST_F(MariadbIntrospect, FixtureReadsAsItWasMade) {
  for (const char* sql : kFixture) exec(sql, source_);
  exec(kSupportIndexFixture, source_);
  const sc::Schema s = read(source_);
  EXPECT_EQ(s.dialect, "mariadb");
  EXPECT_EQ(s.name, source_);
  // The view is no table.
  ASSERT_EQ(s.tables.size(), 3u) << dv::test::schema_shape(s);
  const sc::Table& customers = *dv::test::table_named(s, "customers");
  EXPECT_EQ(customers.comment, "Müşteriler");
  EXPECT_EQ(customers.engine, "InnoDB");
  EXPECT_EQ(customers.charset, "utf8mb4");
  EXPECT_EQ(customers.collation, "utf8mb4_unicode_ci");
  const sc::Column& id = *dv::test::column_named(customers, "id");
  EXPECT_TRUE(id.auto_increment);
  EXPECT_TRUE(id.unsigned_);
  EXPECT_FALSE(id.nullable);
  EXPECT_EQ(dv::test::column_named(customers, "name")->default_value, "'it''s'");
  EXPECT_EQ(dv::test::column_named(customers, "active")->data_type, "bool");
  EXPECT_EQ(dv::test::column_named(customers, "score")->comment, "Puan");
  EXPECT_EQ(dv::test::column_named(customers, "upper_email")->generated_expression, "ucase(`email`)");
  EXPECT_FALSE(dv::test::column_named(customers, "upper_email")->generated_stored);
  EXPECT_TRUE(dv::test::column_named(customers, "doubled")->generated_stored);
  ASSERT_EQ(customers.indexes.size(), 1u);
  EXPECT_TRUE(customers.indexes[0].unique);

  const sc::Table& orders = *dv::test::table_named(s, "orders");
  ASSERT_TRUE(orders.primary_key);
  EXPECT_EQ(orders.primary_key->columns, (std::vector<std::string>{"customer_id", "seq"}));
  ASSERT_EQ(orders.indexes.size(), 1u);
  EXPECT_EQ(orders.indexes[0].columns, (std::vector<std::string>{"seq", "qty"}));
  EXPECT_EQ(orders.indexes[0].descending, std::vector<std::string>{"seq"});
  ASSERT_EQ(orders.foreign_keys.size(), 1u);
  EXPECT_EQ(orders.foreign_keys[0].on_delete, "CASCADE");
  EXPECT_EQ(orders.foreign_keys[0].on_update, "RESTRICT");

  // Both unnamed checks are CONSTRAINT_1, each on its own table only.
  ASSERT_EQ(customers.check_constraints.size(), 1u);
  ASSERT_EQ(orders.check_constraints.size(), 1u);
  EXPECT_EQ(customers.check_constraints[0].name, orders.check_constraints[0].name);
  EXPECT_NE(customers.check_constraints[0].expression, orders.check_constraints[0].expression);

  // The index the server made for fk_order_lines belongs to the key.
  const sc::Table& lines = *dv::test::table_named(s, "order_lines");
  EXPECT_TRUE(lines.indexes.empty()) << dv::test::schema_shape(s);
  ASSERT_EQ(lines.foreign_keys.size(), 1u);
  EXPECT_EQ(lines.foreign_keys[0].ref_columns, (std::vector<std::string>{"customer_id", "seq"}));

  // Read as the server keeps it, the schema passes the plan's rules.
  EXPECT_TRUE(sc::build_ddl_plan(s, s.dialect, {}));

  const sc::Schema again = read(source_);
  EXPECT_NE(again.id, s.id);
  EXPECT_EQ(dv::test::schema_shape(again), dv::test::schema_shape(s));
  const sc::Schema scoped = read(source_, IntrospectScope{{"orders"}, false});
  ASSERT_EQ(scoped.tables.size(), 1u);
  EXPECT_EQ(scoped.tables[0], orders);
}

// Keys (one the server made an index for), checks and a view, read, planned
// and applied into an empty database, read back the same: a second diff
// has nothing to do.
TEST_F(MariadbIntrospect, RoundTripThroughAnAppliedPlanGivesTheSameSchema) {
  for (const char* sql : kFixture) exec(sql, source_);
  exec(kSupportIndexFixture, source_);
  const sc::Schema first = read(source_);
  auto plan = sc::build_ddl_plan(first, first.dialect, {});
  ASSERT_TRUE(plan);
  dv::test::RecordingSink events;
  auto report = dv::schema_apply::execute_ddl_plan(events, *session_, target_, *plan, {});
  ASSERT_TRUE(report) << report.error();
  ASSERT_TRUE(report->success) << (report->error ? report->error->sql + ": " + report->error->raw_message : "");
  const sc::Schema copy = read(target_);
  EXPECT_EQ(dv::test::schema_shape(copy), dv::test::schema_shape(first));
  auto second = sc::diff_schemas(first, copy, first.dialect);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->steps.empty()) << second->steps.front().sql;
}

}  // namespace
}  // namespace dv::schema_live
