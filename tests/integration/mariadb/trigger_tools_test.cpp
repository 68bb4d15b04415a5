// The trigger explorer on the real MariaDB: the catalogue beside the mariadb
// client's own reading, triggers made from the preview and fired, drops by
// exact name, and the index check of a cross-validation condition.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/provider/trigger_catalog.h"
#include "db/quoting/quoting.h"
#include "dispatch_fixture.h"
#include "support/process.h"

namespace {

using dv::shell::Json;

// Runs the trigger commands of the dispatcher on a live MariaDB and holds their answers against a
// second reader, the mariadb command line client. Commands go through call, which adds the session
// handle and parses the reply, while client_rows and triggers_of read the catalogue in a separate
// process. A database beside the test's own must come from make_db, which notes its name in extra_
// so that TearDown drops it. Names that go into SQL text pass through the quoting helpers because
// several hold quotes, dots or backslashes.
std::string q(const std::string& name) { return dv::db::quote_identifier_by_family(dv::db::ServerFlavour::Mysql, name); }

// The engine writes a fraction in 3, 6 or 9 digits and none when it is zero,
// the client in the column's 2 always: one time when the digits past the
// point differ only by zeros at their end.
bool same_time(const std::string& a, const std::string& b) {
  // Parts a time into the text before the point and the fraction without its closing zeros:
  // "10:00:00.50" gives "10:00:00" and "5", and "10:00:00" pairs with an empty fraction, just as
  // "10:00:00.00" does.
  const auto split = [](const std::string& t) {
    const auto dot = t.find('.');
    std::string fraction = dot == std::string::npos ? "" : t.substr(dot + 1);
    // With nothing but zeros, or nothing at all, the search returns npos. Adding 1 wraps that to
    // 0, so the whole fraction is erased.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return std::pair(t.substr(0, dot), fraction);
  };
  return split(a) == split(b);
}

class MariadbTriggerTools : public dv::test::MariadbDispatchTest {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp, so the prefix is in place by then.
  MariadbTriggerTools() { prefix_ = "dv_tt_"; }
  void TearDown() override {
    // The drops use manager_ and handle_, so they come before the base class tears down. Their
    // results are discarded: a failed clean-up does not fail the test.
    for (const auto& d : extra_) (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS " + q(d), std::nullopt);
    MariadbDispatchTest::TearDown();
  }
  // A database beside the test's own, dropped after it.
  void make_db(const std::string& name) {
    // The name is noted before the database is made, so it is dropped even if one of the next
    // steps fails.
    extra_.push_back(name);
    run("DROP DATABASE IF EXISTS " + q(name), std::nullopt);
    run("CREATE DATABASE " + q(name), std::nullopt);
  }
  // The mariadb client's rows of SQL, a vector of fields each.
  std::vector<std::vector<std::string>> client_rows(const std::string& sql) {
    // A setting that is absent becomes an empty string.
    auto v = [](const char* key) { return dv::test::server_env(key).value_or(""); };
    // --raw stops the client from escaping tabs, newlines and backslashes, so values come out as
    // stored. The password goes in through the environment and stays off the command line.
    const auto r = dv::test::run_process({"mariadb", "--no-defaults", "--protocol=TCP", "-h", v("DV_MARIADB_HOST"), "-P",
                                          v("DV_MARIADB_PORT"), "-u", v("DV_MARIADB_USER"), "--batch", "--raw",
                                          "--skip-column-names", "--default-character-set=utf8mb4"},
                                         sql + ";", {"MYSQL_PWD=" + v("DV_MARIADB_PASSWORD")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(r.out);
    // One output line is taken as one row, so a value read this way must contain no newline, and
    // no tab either.
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::size_t at = 0;
      // Empty fields between two tabs are kept, so positions match the selected columns. The text
      // after the last tab, or a line without tabs, is pushed after the loop.
      for (auto tab = line.find('\t'); tab != std::string::npos; at = tab + 1, tab = line.find('\t', at))
        fields.push_back(line.substr(at, tab - at));
      fields.push_back(line.substr(at));
      out.push_back(std::move(fields));
    }
    return out;
  }
  // Gives the names joined by commas in name order, or an empty string when the database has no
  // triggers.
  std::string triggers_of(const std::string& database) {
    std::string names;
    for (const auto& row : client_rows("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
                                       dv::db::quote_literal_doubled(dv::db::ServerFlavour::Mysql, database) +
                                       " ORDER BY TRIGGER_NAME"))
      names += (names.empty() ? "" : ",") + row.at(0);
    return names;
  }
  // A failed command is recorded as a test failure and yields a null Json, so the caller goes on
  // and does not parse an error text.
  Json call(const char* name, Json args) {
    args["handle"] = handle_json_;
    const auto r = invoke(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }

  std::vector<std::string> extra_;
};

TEST_F(MariadbTriggerTools, ListTriggerDetailsReadsAsTheClientDoes) {
  // Named after the test's own database: another program's test has a database O'Brien of its own.
  for (const std::string& database : {db_ + "_O'Brien", db_ + "_a\\b"}) {
    make_db(database);
    run("CREATE TABLE orders (id INT PRIMARY KEY, n INT)", database);
    run("CREATE TABLE items (id INT PRIMARY KEY, n INT)", database);
    run("CREATE TRIGGER trg_o2 BEFORE INSERT ON orders FOR EACH ROW SET NEW.n = 2", database);
    // PRECEDES puts trg_o1 ahead of trg_o2 although it was created later, so action order and
    // creation order differ.
    run("CREATE TRIGGER trg_o1 BEFORE INSERT ON orders FOR EACH ROW PRECEDES trg_o2 SET NEW.n = 1", database);
    run("CREATE TRIGGER trg_i AFTER DELETE ON items FOR EACH ROW SET @gone = OLD.id", database);
    const Json list = call("list_trigger_details", {{"database", database}});
    // The client runs the program's own query, so the comparison is about how the rows are read
    // and not about which rows are asked for.
    const auto expected = client_rows(dv::db::trigger_details_sql(database));
    ASSERT_EQ(list.size(), 3u) << list.dump();
    ASSERT_EQ(expected.size(), 3u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& row = expected[i];
      ASSERT_EQ(row.size(), 9u);
      const Json& d = list[i];
      EXPECT_EQ(d.size(), 9u);
      EXPECT_EQ(d["name"], row[0]);
      EXPECT_EQ(d["table"], row[1]);
      EXPECT_EQ(d["timing"], row[2]);
      EXPECT_EQ(d["event"], row[3]);
      // The client prints text while the dispatcher answers with a number, so the text is
      // converted first.
      EXPECT_EQ(d["action_order"], std::stoll(row[4]));
      EXPECT_EQ(d["definer"], row[5]);
      EXPECT_TRUE(same_time(d["created"].get<std::string>(), row[6])) << d["created"] << " " << row[6];
      EXPECT_EQ(d["sql_mode"], row[7]);
      EXPECT_EQ(d["statement"], row[8]);
    }
    EXPECT_EQ(list[0]["name"], "trg_i");
    EXPECT_EQ(list[1]["name"], "trg_o1");
    // The last entry is trg_o2, pushed to second place by the PRECEDES clause.
    EXPECT_EQ(list[2]["action_order"], 2);
  }
  EXPECT_EQ(call("list_trigger_details", {{"database", db_}}).dump(), "[]");
}

TEST_F(MariadbTriggerTools, APreviewCreatedByCreateTriggerFires) {
  run("CREATE TABLE orders (id INT PRIMARY KEY, total INT)");
  // The body has blank space at both ends; the preview must trim it and start the body on a new
  // line.
  const Json spec = {{"name", "trg_total"}, {"table", "orders"}, {"timing", "before"}, {"event", "insert"},
                     {"body", "\n  BEGIN SET NEW.total = NEW.id * 10; END\n"}};
  const std::string text = call("preview_trigger_ddl", {{"spec", spec}});
  EXPECT_EQ(text, "CREATE TRIGGER `trg_total` BEFORE INSERT ON `orders` FOR EACH ROW\nBEGIN SET NEW.total = NEW.id * 10; END");
  EXPECT_EQ(call("create_trigger", {{"database", db_}, {"sql", text}}).dump(), R"({"affected_rows":0,"last_insert_id":0})");
  // The row asks for total 0 and ends with 4 * 10 = 40, so the trigger really fired.
  run("INSERT INTO orders (id, total) VALUES (4, 0)");
  EXPECT_EQ(one("SELECT total FROM orders"), "Int 40");

  // A second statement in the text is the server's refusal, and nothing runs.
  const auto two = invoke("create_trigger", {{"handle", handle_json_}, {"database", db_},
                                             {"sql", "CREATE TABLE x1 (a INT); CREATE TABLE x2 (a INT)"}});
  EXPECT_FALSE(two.ok);
  EXPECT_EQ(two.error().rfind("Sorgu çalıştırılamadı: ", 0), 0u) << two.error();
  // In LIKE the '_' stands for one character, so the pattern finds x1 and x2 alike. Zero means
  // that the first statement did not run either.
  EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME LIKE 'x_'"),
            "Int 0");
}

TEST_F(MariadbTriggerTools, DropTriggerActsOnExactlyTheNameGiven) {
  const std::string other = "dv_tt_dotted";
  // This database and its trigger b are the bait: if the name "dv_tt_dotted.b" were split at its
  // dot, the drop would land here.
  make_db(other);
  run("CREATE TABLE t (id INT)", other);
  run("CREATE TRIGGER b AFTER INSERT ON t FOR EACH ROW SET @x = 1", other);
  run("CREATE TABLE t (id INT)");
  for (const char* name : {"trg_a", "trg_b", "dv_tt_dotted.b"})
    run("CREATE TRIGGER " + q(name) + " AFTER INSERT ON t FOR EACH ROW SET @x = 1");
  ASSERT_EQ(triggers_of(db_), "dv_tt_dotted.b,trg_a,trg_b");

  call("drop_trigger", {{"database", db_}, {"name", "trg_a"}, {"table", ""}});
  EXPECT_EQ(triggers_of(db_), "dv_tt_dotted.b,trg_b");
  // Blank space around the name is trimmed, and a table that does not exist makes no difference to
  // the drop.
  call("drop_trigger", {{"database", db_}, {"name", " trg_b\t"}, {"table", "ignored"}});
  EXPECT_EQ(triggers_of(db_), "dv_tt_dotted.b");
  call("drop_trigger", {{"database", db_}, {"name", "dv_tt_dotted.b"}, {"table", ""}});
  EXPECT_EQ(triggers_of(db_), "");
  EXPECT_EQ(triggers_of(other), "b");
  // A name that is gone is no error: IF EXISTS.
  call("drop_trigger", {{"database", db_}, {"name", "trg_a"}, {"table", ""}});

  // A name with a semicolon is turned down with the program's own message, and trigger b is still
  // there afterwards.
  const auto refused = invoke("drop_trigger", {{"handle", handle_json_}, {"database", other}, {"name", "b;DROP"}, {"table", ""}});
  EXPECT_EQ(refused.error(), "Geçersiz trigger adı: b;DROP");
  EXPECT_EQ(triggers_of(other), "b");
}

TEST_F(MariadbTriggerTools, IndexCheckReportsOnlyTheUncoveredColumn) {
  // The id column has the primary key and code leads ix_code. The active column comes second in
  // that index, which does not count as covered.
  run("CREATE TABLE customer (id INT PRIMARY KEY, code VARCHAR(10), active INT, KEY ix_code (code, active))");
  run("CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT)");
  // The table nowhere does not exist, and its column k must not turn up in the report.
  const std::string cond =
      "EXISTS (SELECT 1 FROM customer c WHERE c.id = NEW.customer_id AND c.code = 'x' AND c.active = 1) "
      "AND NOT EXISTS (SELECT 1 FROM nowhere n WHERE n.k = NEW.id)";
  auto check = [&](const std::string& table, const std::string& condition) {
    return call("check_cross_validation_indexes", {{"database", db_}, {"table", table}, {"condition", condition}}).dump();
  };
  EXPECT_EQ(check("orders", cond), R"([{"table":"customer","column":"active"}])");
  // The same condition checked for a trigger on customer itself reports nothing.
  EXPECT_EQ(check("customer", cond), "[]");
  EXPECT_EQ(check("orders", "   "), "[]");
}

}  // namespace
