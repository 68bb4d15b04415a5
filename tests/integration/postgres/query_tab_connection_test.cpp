// A query tab whose connection the server ends: the run that finds it says
// so and what went with it, reruns nothing, and the next run connects anew
// in the tab's database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "db/manager/manager.h"
#include "postgres_env.h"
#include "support/tab_script.h"

namespace dv::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The tab under test has a connection of its own, while number and run go through the manager's
// pool. That lets a test watch and end the tab's backend from outside. Both work in db_, which
// each test creates for itself.
class PostgresTabConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_POSTGRES_PROFILE(p);
    home_ = p.database.value_or("postgres");
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    // PostgreSQL cuts identifiers at 63 bytes; six for the prefix and at most 40 of the test's
    // name stay below that. The longer test name here has 44 letters and loses its final "lost".
    db_ = "dv_tc_" + test.substr(0, 40);
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
    (void)manager_.execute(handle_, "DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)", std::nullopt);
    auto made = manager_.execute(handle_, "CREATE DATABASE \"" + db_ + "\"", std::nullopt);
    ASSERT_TRUE(made) << made.error().message();
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when there is no session to clean up.
    if (handle_.session_id.empty()) return;
    (void)manager_.query_tabs().close(handle_.session_id, "idle");
    (void)manager_.query_tabs().close(handle_.session_id, "busy");
    (void)manager_.execute(handle_, "DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)", std::nullopt);
    (void)manager_.disconnect(handle_);
  }

  Json tab_run(const std::string& text, const std::string& tab) {
    return tab_script(manager_, handle_, tab, text, db_);
  }
  bool open(const std::string& tab) { return manager_.query_tabs().state(handle_.session_id, tab).open; }
  // The one number SQL answers through the pool, in the test's database.
  std::int64_t number(const std::string& sql) { return pool_number(manager_, handle_, sql, db_); }
  void run(const std::string& sql) {
    auto r = manager_.execute(handle_, sql, db_);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }

  dv::db::DbManager manager_;
  dv::db::ConnectionHandle handle_;
  std::string db_;
  std::string home_;  // the profile's own database, beside the test's
};

// Ended idle inside a transaction, and ended while a statement runs.
TEST_F(PostgresTabConnectionTest, ATabSurvivesPgTerminateBackend) {
  run("CREATE TABLE keep (id int PRIMARY KEY)");
  run("INSERT INTO keep VALUES (1), (2)");
  for (const bool while_running : {false, true}) {
    SCOPED_TRACE(while_running ? "while a statement runs" : "idle in a transaction");
    const std::string t = while_running ? "busy" : "idle";
    // The temporary table and the setting come before BEGIN, so a rollback alone would leave them;
    // their absence later shows a new connection. The row with id 3 is inside the transaction and
    // goes with the rollback. The pid comes last, which is why it is read from the last result.
    const auto began = tab_run("CREATE TEMP TABLE tmp (id int);\nSET application_name = 'kept';\nBEGIN;\n"
                               "INSERT INTO keep VALUES (3);\nSELECT pg_backend_pid();\n", t);
    ASSERT_TRUE(began.is_object() && began["failed"].is_null()) << began.dump();
    EXPECT_EQ(began["in_transaction"], true);
    // dump turns the number into plain digits, ready to be joined into the SQL below.
    const auto pid = began["results"].back()["result"]["rows"][0][0].dump();

    Json lost;
    if (while_running) {
      // The run blocks until its backend ends, so it needs a thread of its own. lost must not be
      // read before the join.
      std::thread running([&] { lost = tab_run("SELECT pg_sleep(30);\nINSERT INTO keep VALUES (9);\n", t); });
      // Waits until the server shows the sleep as running, for 200 rounds of 25 ms, about five
      // seconds. Ending the backend sooner could hit the tab between statements, which is the idle
      // case.
      for (int i = 0; i < 200 && number("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                                        " AND query LIKE 'SELECT pg_sleep%'") != 1;
           ++i)
        std::this_thread::sleep_for(25ms);
      // The function answers a boolean, and number wants a number, so the query counts the one row
      // it returns.
      EXPECT_EQ(number("SELECT count(*) FROM (SELECT pg_terminate_backend(" + pid + ")) x"), 1);
      running.join();
    } else {
      EXPECT_EQ(number("SELECT count(*) FROM (SELECT pg_terminate_backend(" + pid + ")) x"), 1);
      // The backend ends some time after the signal. The next run waits until it has left
      // pg_stat_activity, so that it meets a connection that is already gone.
      for (int i = 0; i < 200 && number("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) != 0; ++i)
        std::this_thread::sleep_for(25ms);
      lost = tab_run("INSERT INTO keep VALUES (9);\n", t);
    }
    ASSERT_TRUE(lost.is_object() && !lost["failed"].is_null()) << lost.dump();
    const std::string told = lost["failed"]["error"];
    // The message says in Turkish that the server closed this tab's connection; the next check
    // looks for the part saying that the open transaction was rolled back.
    EXPECT_NE(told.find("Sunucu bu sekmenin bağlantısını kapattı"), std::string::npos) << told;
    EXPECT_NE(told.find("Açık transaction sunucuda geri alındı"), std::string::npos) << told;
    EXPECT_NE(told.find("terminating connection"), std::string::npos) << "the server's own words: " << told;
    EXPECT_EQ(lost["in_transaction"], false);
    // The lost connection is dropped with the failing run, and the tab opens a new one on its next
    // run.
    EXPECT_FALSE(open(t));

    // The first statement checks the database, the setting and the rows in one go. The second
    // fails with 42P01, undefined table, and still has its entry among the two results.
    const auto again = tab_run("SELECT current_database(), current_setting('application_name') = 'kept', "
                               "(SELECT count(*) FROM keep WHERE id IN (3, 9));\nSELECT count(*) FROM tmp;\n",
                               t);
    ASSERT_TRUE(again.is_object() && again["results"].size() == 2u) << again.dump();
    const auto& row = again["results"][0]["result"]["rows"][0];
    EXPECT_EQ(row[0], db_);
    EXPECT_EQ(row[1], false) << "a new session's settings";
    // Row 3 was rolled back with its transaction. Row 9 belonged to the run that found the loss
    // and must not be sent again on the new connection.
    EXPECT_EQ(row[2], 0) << "rolled back, and nothing ran again by itself";
    ASSERT_FALSE(again["failed"].is_null()) << "the temporary table went with the connection";
    EXPECT_NE(again["failed"]["error"].get<std::string>().find("42P01"), std::string::npos) << again.dump();
    // An ordinary SQL error leaves the tab's connection open, unlike the loss above.
    EXPECT_TRUE(open(t));
    EXPECT_TRUE(manager_.query_tabs().close(handle_.session_id, t).closed);
  }
}

// Ended idle inside a transaction, then moved to another database (a
// \connect, the picker): the move finds the loss first and tells it as a
// run does, rather than refusing to leave a transaction the server already
// rolled back; the run after it opens the new connection there.
TEST_F(PostgresTabConnectionTest, AMoveFindsAConnectionEndedInATransactionLost) {
  run("CREATE TABLE keep (id int PRIMARY KEY)");
  const auto began = tab_run("BEGIN;\nINSERT INTO keep VALUES (3);\nSELECT pg_backend_pid();\n", "idle");
  ASSERT_TRUE(began.is_object() && began["failed"].is_null()) << began.dump();
  EXPECT_EQ(began["in_transaction"], true);
  const auto pid = began["results"].back()["result"]["rows"][0][0].dump();
  EXPECT_EQ(number("SELECT count(*) FROM (SELECT pg_terminate_backend(" + pid + ")) x"), 1);
  for (int i = 0; i < 200 && number("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) != 0; ++i)
    std::this_thread::sleep_for(25ms);
  // The tab learns of the loss when it next uses the connection, so its state still says open
  // here.
  EXPECT_TRUE(open("idle")) << "not known yet";

  // tab_script is called directly because tab_run fixes the database to db_, and this run has to
  // ask for another one.
  const auto moved = tab_script(manager_, handle_, "idle", "SELECT current_database();\n", home_);
  // The loss comes before any statement runs, so the reply is a bare message and not an object
  // with results and a failed entry.
  ASSERT_TRUE(moved.is_string()) << moved.dump();
  const std::string told = moved;
  EXPECT_NE(told.find("Sunucu bu sekmenin bağlantısını kapattı (terminating connection"), std::string::npos) << told;
  EXPECT_NE(told.find("Açık transaction sunucuda geri alındı"), std::string::npos) << told;
  EXPECT_FALSE(open("idle"));
  EXPECT_EQ(number("SELECT count(*) FROM keep"), 0);

  // The same call now succeeds: the loss was told once, and nothing of the old transaction stands
  // in the way of the move.
  const auto again = tab_script(manager_, handle_, "idle", "SELECT current_database();\n", home_);
  ASSERT_TRUE(again.is_object() && again["failed"].is_null()) << again.dump();
  EXPECT_EQ(again["results"][0]["result"]["rows"][0][0], home_);
  EXPECT_EQ(again["in_transaction"], false);
}

}  // namespace
}  // namespace dv::test
