// A query tab's connection over a working day: the server ending it, a
// close while the first run still connects, and the bound on how many the
// session's tabs hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "db/manager/query_tabs.h"
#include "mariadb_env.h"
#include "support/own_mariadb.h"
#include "support/tab_script.h"

namespace dv::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kLostWords = "Sunucu bu sekmenin bağlantısını kapattı";
constexpr const char* kRolledBack = "Açık transaction sunucuda geri alındı";

// A session on the shared server with a database of the test's own and
// another beside it.
class MariadbTabLife : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(p);
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    db_ = "dv_tl_" + test.substr(0, 40);
    for (const auto& d : {db_, other()}) {
      exec("DROP DATABASE IF EXISTS `" + d + "`");
      exec("CREATE DATABASE `" + d + "`");
    }
  }
  void TearDown() override {
    if (handle_.session_id.empty()) return;
    for (const auto& d : {db_, other()}) (void)manager_.execute(handle_, "DROP DATABASE IF EXISTS `" + d + "`", std::nullopt);
    (void)manager_.disconnect(handle_);
  }
  std::string other() const { return db_ + "_o"; }
  void exec(const std::string& sql, dv::db::OptText db = std::nullopt) {
    auto r = manager_.execute(handle_, sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The one number SQL answers, read through the pool.
  std::int64_t number(const std::string& sql) { return pool_number(manager_, handle_, sql, db_); }
  Json state(const std::string& t) {
    const auto s = manager_.query_tabs().state(handle_.session_id, t);
    return {{"open", s.open}, {"in_transaction", s.in_transaction ? Json(*s.in_transaction) : Json()},
            {"running", s.running}};
  }

  dv::db::DbManager manager_;
  dv::db::ConnectionHandle handle_;
  std::string db_;
};

// How the server ends an idle tab's connection, and whether the run after
// it asks for another database.
struct Ending {
  const char* name;
  bool by_idle_time;  // the tab's own wait_timeout runs out; else KILL from the pool
  bool other_database;
};

const Ending kEndings[] = {
    {"KILL from another connection", false, false},
    {"the session's wait_timeout passed", true, false},
    {"KILL, then another database picked", false, true},
};

// The run that finds the connection gone says so and what went with it,
// reruns nothing, and the run after it works on a new connection in the
// tab's database; the state stops saying open once the loss is known.
TEST_F(MariadbTabLife, ATabSurvivesItsServerEndingTheConnection) {
  exec("CREATE TABLE keep (id INT PRIMARY KEY) ENGINE=InnoDB", db_);
  exec("INSERT INTO keep VALUES (1), (2)", db_);
  int n = 0;
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.name);
    const std::string t = "lost" + std::to_string(++n);
    const auto began = tab_script(manager_, handle_, t,
                                  std::string(e.by_idle_time ? "SET SESSION wait_timeout = 1;\n" : "") +
                                      "CREATE TEMPORARY TABLE tmp (id INT);\nSET @kept = 7;\nSTART TRANSACTION;\n"
                                      "INSERT INTO keep VALUES (3);\nSELECT CONNECTION_ID();\n",
                                  db_);
    ASSERT_TRUE(began.is_object() && began["failed"].is_null()) << began.dump();
    const auto id = began["results"].back()["result"]["rows"][0][0].dump();
    if (!e.by_idle_time) exec("KILL " + id);
    for (int i = 0; i < 100 && number("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) != 0; ++i)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(number("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM keep"), 2) << "the server rolled the insert back";
    EXPECT_EQ(state(t)["open"], true) << "not known yet";

    const std::string where = e.other_database ? other() : db_;
    const auto failed = tab_script(manager_, handle_, t, "INSERT INTO keep VALUES (9);\n", where);
    std::string told;
    if (failed.is_object()) {
      ASSERT_FALSE(failed["failed"].is_null()) << failed.dump();
      EXPECT_EQ(failed["ran"], 0);
      EXPECT_EQ(failed["in_transaction"], false);
      told = failed["failed"]["error"];
    } else {
      told = failed;  // found while moving to the other database
    }
    EXPECT_NE(told.find(kLostWords), std::string::npos) << told;
    EXPECT_NE(told.find(kRolledBack), std::string::npos) << told;
    EXPECT_NE(told.find("geçici tablolar"), std::string::npos) << told;
    EXPECT_EQ(state(t), Json({{"open", false}, {"in_transaction", nullptr}, {"running", false}}));

    const auto again = tab_script(manager_, handle_, t,
                                  "SELECT DATABASE(), @kept IS NULL, (SELECT COUNT(*) FROM `" + db_ +
                                      "`.keep WHERE id IN (3, 9));\nSELECT COUNT(*) FROM tmp;\n",
                                  where);
    ASSERT_TRUE(again.is_object()) << again.dump();
    const auto& row = again["results"][0]["result"]["rows"][0];
    EXPECT_EQ(row[0], where);
    EXPECT_EQ(row[1], 1) << "a new session's variables";
    EXPECT_EQ(row[2], 0) << "nothing ran again by itself";
    ASSERT_FALSE(again["failed"].is_null()) << "the temporary table went with the connection";
    EXPECT_NE(again["failed"]["error"].get<std::string>().find("1146"), std::string::npos) << again.dump();
    EXPECT_EQ(state(t)["open"], true);
    const auto closed = manager_.query_tabs().close(handle_.session_id, t);
    EXPECT_TRUE(closed.closed);
    EXPECT_FALSE(closed.rolled_back);
  }
}

// A live tab asked for another database moves its connection there (USE):
// the session's variables and its open transaction stay with it.
TEST_F(MariadbTabLife, AnotherDatabasePickedMovesTheTabsConnection) {
  exec("CREATE TABLE keep (id INT PRIMARY KEY) ENGINE=InnoDB", db_);
  const auto began = tab_script(manager_, handle_, "move",
                                "SET @kept = 7;\nSTART TRANSACTION;\nINSERT INTO keep VALUES (1);\nSELECT CONNECTION_ID();\n",
                                db_);
  ASSERT_TRUE(began.is_object() && began["failed"].is_null()) << began.dump();
  const auto id = began["results"].back()["result"]["rows"][0][0];
  const auto moved = tab_script(manager_, handle_, "move",
                                "SELECT DATABASE(), @kept, CONNECTION_ID(), (SELECT COUNT(*) FROM `" + db_ +
                                    "`.keep);\n",
                                other());
  ASSERT_TRUE(moved.is_object() && moved["failed"].is_null()) << moved.dump();
  const auto& row = moved["results"][0]["result"]["rows"][0];
  EXPECT_EQ(row[0], other());
  EXPECT_EQ(row[1], 7);
  EXPECT_EQ(row[2], id) << "the same connection";
  EXPECT_EQ(row[3], 1) << "the transaction's own insert";
  EXPECT_EQ(moved["in_transaction"], true);
  EXPECT_EQ(number("SELECT COUNT(*) FROM keep"), 0) << "nothing committed";
  EXPECT_TRUE(manager_.query_tabs().close(handle_.session_id, "move").rolled_back);
}

// A tab closed before its first run arrives opens nothing; the run is
// refused.
TEST_F(MariadbTabLife, ARunAfterItsTabClosedIsRefused) {
  exec("CREATE TABLE t (id INT)", db_);
  EXPECT_FALSE(manager_.query_tabs().close(handle_.session_id, "gone").closed);
  const auto late = tab_script(manager_, handle_, "gone", "INSERT INTO t VALUES (1);", db_);
  EXPECT_EQ(late, "Sorgu çalıştırılamadı: Bu sekme kapatıldı; betik çalıştırılmadı.");
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(state("gone")["open"], false);

  // A tab that ran before its close runs again on a new connection.
  for (int round = 0; round < 2; ++round) {
    const auto ran = tab_script(manager_, handle_, "again", "INSERT INTO t VALUES (2);", db_);
    EXPECT_TRUE(ran.is_object() && ran["failed"].is_null()) << ran.dump();
    EXPECT_TRUE(manager_.query_tabs().close(handle_.session_id, "again").closed);
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM t"), 2);
}

// A server of the test's own, which the tests stall and fill.
class MariadbTabConnections : public ::testing::Test {
 protected:
  void connect(dv::db::DbManager& m, dv::test::OwnMariadb& server) {
    auto h = m.connect(server.profile());
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
  }
  // Runs SQL on the tab and answers the first cell's text (or the failure).
  static std::string on_tab(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& tab,
                            const std::string& sql) {
    std::string out;
    auto ran = m.query_tabs().run(m, h, tab, std::nullopt, [&](dv::db::LeasedConnection& c, const std::atomic<bool>&) {
      auto r = c.run_query(sql);
      if (!r) out = "failed: " + r.error().message();
      else if (!r->rows.empty()) out = std::to_string(std::get<std::int64_t>(r->rows[0][0]));
    });
    return ran ? out : "refused: " + ran.error().message();
  }
  static int connections(dv::test::OwnMariadb& server) {
    return std::stoi(server.sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'dv'"));
  }
  dv::db::ConnectionHandle handle_;
};

// A close while the tab's first run still connects (the server stalled):
// the close waits for the connection, ends it and says so; the script does
// not run, and no connection is left.
TEST_F(MariadbTabConnections, CloseDuringTheFirstConnectEndsWhatItOpens) {
  dv::test::OwnMariadb server;
  dv::db::DbManager m;
  connect(m, server);
  server.sql("CREATE DATABASE d; CREATE TABLE d.t (id INT);");
  const int before = connections(server);
  server.stop_signal();
  auto running = std::async(std::launch::async, [&] { return on_tab(m, handle_, "t1", "INSERT INTO d.t VALUES (1)"); });
  std::this_thread::sleep_for(300ms);
  auto closing = std::async(std::launch::async, [&] { return m.query_tabs().close(handle_.session_id, "t1"); });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(closing.wait_for(0ms), std::future_status::timeout) << "the close waits for the connect";
  server.continue_signal();
  const auto closed = closing.get();
  EXPECT_EQ(running.get(), "refused: Sorgu çalıştırılamadı: Bu sekme kapatıldı; betik çalıştırılmadı.");
  EXPECT_TRUE(closed.closed);
  EXPECT_FALSE(closed.rolled_back);
  EXPECT_EQ(server.sql("SELECT COUNT(*) FROM d.t"), "0\n");
  int now = -1;
  for (int i = 0; i < 100 && (now = connections(server)) != before; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(now, before);
  EXPECT_FALSE(m.query_tabs().state(handle_.session_id, "t1").open);
  (void)m.disconnect(handle_);
}

// The session's tabs hold at most kMaxConnections: the next is refused
// naming the bound while the pool still answers, and a closed tab makes
// room. A server that refuses a connection itself is told in its own words.
TEST_F(MariadbTabConnections, TabsAreBoundedAndTheServersRefusalIsItsOwn) {
  constexpr std::size_t kBound = dv::db::QueryTabs::kMaxConnections;
  {
    dv::test::OwnMariadb server;
    dv::db::DbManager m;
    connect(m, server);
    for (std::size_t i = 0; i < kBound; ++i)
      ASSERT_EQ(on_tab(m, handle_, "t" + std::to_string(i), "SELECT 1"), "1") << i;
    const auto refused = on_tab(m, handle_, "one too many", "SELECT 1");
    EXPECT_EQ(refused, "refused: Sorgu çalıştırılamadı: Bu oturumun sorgu sekmeleri en çok " + std::to_string(kBound) +
                           " bağlantı açık tutabilir; bu sekmede çalıştırmak için bağlantısı olan bir sorgu sekmesini "
                           "kapatın.");
    auto pooled = m.run_query(handle_, "SELECT 2", std::nullopt);
    ASSERT_TRUE(pooled) << pooled.error().message();
    EXPECT_EQ(on_tab(m, handle_, "t0", "SELECT 3"), "3") << "a tab that has its connection runs";
    EXPECT_TRUE(m.query_tabs().close(handle_.session_id, "t0").closed);
    EXPECT_EQ(on_tab(m, handle_, "one too many", "SELECT 4"), "4");
    (void)m.disconnect(handle_);
  }
  {
    // TLS offered, and the profile's default of taking it when offered.
    DV_SERVER_VALUE(ca, "DV_TLS_CA");
    const auto tls = std::filesystem::path(ca).parent_path();
    dv::test::OwnMariadb server({"--max-connections=10", "--ssl-ca=" + ca, "--ssl-cert=" + (tls / "server.pem").string(),
                                 "--ssl-key=" + (tls / "server.key").string()});
    dv::db::DbManager m;
    auto profile = server.profile();
    profile.ssl.reset();
    auto h = m.connect(profile);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
    std::string refused;
    for (int i = 0; i < 20 && refused.empty(); ++i) {
      const auto got = on_tab(m, handle_, "t" + std::to_string(i), "SELECT 1");
      if (got != "1") refused = got;
    }
    EXPECT_EQ(refused, "refused: Bağlantı kurulamadı: 1040: Too many connections");
    EXPECT_EQ(refused.find("TLS"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("SSL"), std::string::npos) << refused;
    (void)m.disconnect(handle_);
  }
}

}  // namespace
}  // namespace dv::test
