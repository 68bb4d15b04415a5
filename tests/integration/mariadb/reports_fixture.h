// The report tests' MariaDB fixture: a session, two databases whose names
// need escaping (dropped after each test), helpers to run SQL and commands,
// and the objects the inspection rows look for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "mariadb_env.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::test::reports_fixture {

using dv::shell::Json;

// Gives a test a live MariaDB session and two databases whose names hold a quote and a backslash,
// then drops both. SetUp must have filled the handle and its JSON form before a helper runs,
// because all of them go through that one session. Plain SQL goes straight to the manager through
// exec and texts, while report commands pass through the dispatcher through invoke and reply.
// Tests that compare databases call fill_fixture first; otherwise both databases start empty.
class MariadbReports : public ::testing::Test {
 protected:
  // A failed connect leaves SetUp at the assertion with h_ still empty, which is the state
  // TearDown checks for. Each database is dropped before it is created, so leftovers of an
  // interrupted run cannot make CREATE fail.
  void SetUp() override {
    DV_MARIADB_PROFILE(p);
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    p.id = "rp-" + test;
    // Only 20 characters of the test's name are kept: EveryRowOverTheFixture gives
    // dv_rp_everyrowoverthefixtu_o'k. With the longer suffix a name reaches at most 37 characters,
    // below the server's limit of 64. Tests whose names share their first 20 characters would
    // share databases.
    a_ = "dv_rp_" + test.substr(0, 20) + "_o'k";
    b_ = "dv_rp_" + test.substr(0, 20) + "_back\\slash";
    // Commands get the same manager that opens the session below, so the handle sent to them
    // refers to a session it knows.
    app_.manage(manager_);
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    handle_ = Json::parse(dv::db::write_connection_handle(h_));
    for (const auto& db : {a_, b_}) {
      exec("DROP DATABASE IF EXISTS " + q(db));
      exec("CREATE DATABASE " + q(db) + " CHARACTER SET utf8mb4");
    }
  }
  // GoogleTest calls this even when SetUp failed, so an empty session id means there is nothing to
  // drop. Results are discarded so that one failed drop stops neither the other drop nor the
  // disconnect.
  void TearDown() override {
    if (h_.session_id.empty()) return;
    for (const auto& db : {a_, b_}) (void)manager_->execute(h_, "DROP DATABASE IF EXISTS " + q(db), std::nullopt);
    (void)manager_->disconnect(h_);
  }

  // Quotes an identifier by doubling its backticks, so tick` becomes `tick```. Quotes and
  // backslashes stay as they are, since they have no special meaning between backticks.
  static std::string q(const std::string& name) {
    std::string out = "`";
    for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
  }
  // The assertion leaves only this helper: the failure is recorded, but the caller goes on with
  // its next statement.
  void exec(const std::string& sql, dv::db::OptText db = std::nullopt) {
    auto r = manager_->execute(h_, sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Returns the first column of each row. That cell must hold text, because std::get throws for
  // another alternative; a failed query is recorded and yields an empty list.
  std::vector<std::string> texts(const std::string& sql) {
    auto r = manager_->run_query(h_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) out.push_back(std::get<std::string>(row.at(0)));
    return out;
  }
  // Runs a command as the dispatcher would and waits up to 60 seconds for its reply. The name must
  // be in the command table, because the lookup's result is dereferenced at once. A timeout is
  // recorded and gives a default Settled.
  dv::test::Settled invoke(const std::string& name, Json args) {
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    auto settled = capture.wait(std::chrono::seconds(60));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(dv::test::Settled{});
  }
  // For calls that must succeed: it adds the handle and parses the body. A failure is recorded and
  // gives a null Json, so tests that expect an error use invoke and pass the handle themselves.
  Json reply(const std::string& name, Json args) {
    args["handle"] = handle_;
    const auto r = invoke(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }

  // Two databases to compare: A has every kind of object the reports look
  // for, B a few of the same names and one of its own.
  void fill_fixture() {
    const std::string A = q(a_), B = q(b_);
    // Order matters: a referenced table comes before the table whose foreign key names it, and the
    // view and triggers follow orders. big_a gets 100001 rows and big_b 100000, one on each side
    // of the limit the data loss report is tested for; MyISAM keeps exact row counts, where InnoDB
    // only estimates them. The two same_name routines differ in kind and in the host of their root
    // definer. ANALYZE runs last, so the statistics reflect the inserted rows.
    for (const std::string& sql : std::vector<std::string>{
             "CREATE TABLE customers (id INT PRIMARY KEY, region CHAR(2), name VARCHAR(40) DEFAULT 'anon', UNIQUE KEY "
             "uq_name (name))",
             "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, region CHAR(2), total DECIMAL(10,2) DEFAULT "
             "0.00, payload JSON, note TEXT, photo LONGBLOB, spot POINT, secret INT INVISIBLE, KEY idx_customer "
             "(customer_id), KEY idx_pair (customer_id, region), CONSTRAINT fk_orders_customer FOREIGN KEY "
             "(customer_id) REFERENCES customers (id))",
             "CREATE TABLE products (id INT PRIMARY KEY)",
             "CREATE TABLE order_items (order_id INT, product_id INT, PRIMARY KEY (order_id, product_id), CONSTRAINT "
             "fk_items_order FOREIGN KEY (order_id) REFERENCES orders (id), CONSTRAINT fk_items_product FOREIGN KEY "
             "(product_id) REFERENCES products (id))",
             "CREATE TABLE regions (code CHAR(2), country CHAR(2), PRIMARY KEY (code, country))",
             "CREATE TABLE stores (id INT PRIMARY KEY, code CHAR(2), country CHAR(2), CONSTRAINT fk_store_region "
             "FOREIGN KEY (code, country) REFERENCES regions (code, country))",
             "CREATE TABLE logs (id INT PRIMARY KEY) PARTITION BY HASH (id) PARTITIONS 3",
             "CREATE TABLE `tick``` (id INT PRIMARY KEY, `j``x` JSON)",
             "CREATE TABLE packed (id INT PRIMARY KEY) ROW_FORMAT=COMPRESSED",
             "CREATE TABLE big_a (id INT PRIMARY KEY) ENGINE=MyISAM",
             "CREATE TABLE big_b (id INT PRIMARY KEY) ENGINE=MyISAM",
             "CREATE TABLE _audit_log (id BIGINT AUTO_INCREMENT PRIMARY KEY, table_name VARCHAR(128))",
             "CREATE SEQUENCE seq_orders",
             "CREATE VIEW recent AS SELECT id, payload FROM orders",
             "CREATE TRIGGER trg_one BEFORE INSERT ON orders FOR EACH ROW SET NEW.note = NEW.note",
             "CREATE TRIGGER trg_two BEFORE UPDATE ON orders FOR EACH ROW SET NEW.note = NEW.note",
             "CREATE EVENT ev_daily ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1",
             "CREATE DEFINER=`root`@`localhost` PROCEDURE same_name() SELECT 1",
             "CREATE DEFINER=`root`@`%` FUNCTION same_name() RETURNS INT RETURN 1",
             "CREATE PROCEDURE mine() SELECT 2",
             "INSERT INTO customers VALUES (1, 'tr', 'ayse'), (2, 'de', 'jan')",
             "INSERT INTO orders (id, customer_id, region) VALUES (10, 1, 'tr'), (11, 2, 'de')",
             "INSERT INTO `tick``` (id) VALUES (1), (2), (3)",
             "INSERT INTO big_a SELECT seq FROM seq_1_to_100001",
             "INSERT INTO big_b SELECT seq FROM seq_1_to_100000",
             "INSERT INTO _audit_log (table_name) VALUES ('orders'), ('customers')",
             "ANALYZE TABLE customers, orders, `tick```",
         })
      exec(sql, a_);
    // Here customers keeps its three columns and loses only the default and the unique key, while
    // orders and tick` lose columns. tick` has one row against three in A, which gives the row
    // count comparison two different numbers.
    for (const std::string& sql : std::vector<std::string>{
             "CREATE TABLE customers (id INT PRIMARY KEY, region CHAR(2), name VARCHAR(40))",
             "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, KEY idx_customer (customer_id))",
             "CREATE TABLE `tick``` (id INT PRIMARY KEY)",
             "CREATE TABLE only_b (id INT, extra INT DEFAULT 5)",
             "INSERT INTO customers VALUES (1, 'tr', 'ayse'), (2, 'de', 'jan')",
             "INSERT INTO `tick``` VALUES (1)",
             "ANALYZE TABLE customers, orders, `tick```",
         })
      exec(sql, b_);
  }
  // The columns of DB as "table.column".
  std::set<std::string> columns_of(const std::string& db) {
    // The catalog lists the columns of views too, so recent.payload appears beside orders.payload.
    // The set is sorted, as std::set_difference requires.
    auto r = texts("SELECT CONCAT(table_name, '.', column_name) FROM information_schema.columns WHERE table_schema = " +
                   quoted(db));
    return {r.begin(), r.end()};
  }
  // Quotes a string literal by doubling quotes and backslashes: o'k becomes 'o''k'. This relies on
  // the server treating backslash as an escape, its default; under NO_BACKSLASH_ESCAPES a doubled
  // one would count as two characters.
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\\' || c == '\'') out += c;
      out += c;
    }
    return out + "'";
  }

  // Declared before app_, so app_ is destroyed first.
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  dv::db::ConnectionHandle h_;
  Json handle_;
  std::string a_, b_;
};

// The reply as a sorted list of its elements' texts, for rows whose order
// the SQL does not fix.
inline std::vector<std::string> multiset(const Json& reply) {
  // Strings are taken without JSON quotes and other elements as compact JSON, so a row compares as
  // ["id","int","NO"]. Duplicates stay, which lets a test require that a name appears twice.
  std::vector<std::string> out;
  for (const auto& e : reply) out.push_back(e.is_string() ? e.get<std::string>() : e.dump());
  std::sort(out.begin(), out.end());
  return out;
}
// Puts expected values in the same byte order as multiset, so they may be written in any order.
inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace dv::test::reports_fixture
