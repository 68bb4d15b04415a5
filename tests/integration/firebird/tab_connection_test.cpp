// A query tab's own attachment on Firebird: a stop cancels the statement at
// the server, the script's transaction lives from call to call as in the
// server's own client, and a disconnect ends what the session runs.
#include <chrono>
#include <future>
#include <thread>

#include "db/traits.h"
#include "firebird_env.h"

namespace dv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A table of N rows whose cross join with itself counts for minutes.
void make_big(FirebirdFixture& fb, const std::string& big, int n) {
  (void)fb.engine.execute(fb.h, "DROP TABLE " + big, std::nullopt);
  fb.exec("CREATE TABLE " + big + " (x INTEGER)");
  fb.exec("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " + std::to_string(n) + ") DO BEGIN INSERT INTO " +
          big + " VALUES (:i); i = i + 1; END END");
}

// Statements other attachments run now whose text names TABLE.
std::int64_t running_on(FirebirdFixture& watcher, const std::string& table) {
  return watcher.number("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                        "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING '" +
                        table + " b'");
}

// Waits up to 10 s for COND.
template <class Cond>
bool soon(Cond cond) {
  for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(50ms))
    if (cond()) return true;
  return cond();
}

std::unique_ptr<db::LeasedConnection> own(FirebirdFixture& fb) {
  auto c = fb.engine.open_tab_connection(fb.h, std::nullopt);
  EXPECT_TRUE(c) << (c ? "" : c.error().message());
  return c ? std::move(*c) : nullptr;
}

TEST(FirebirdTabConnection, CancelEndsTheStatementAtTheServerAndEveryoneAnswersAtOnce) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture fb(p);
  const std::string big = fb_table("OWN_BIG");
  make_big(fb, big, 20000);
  auto tab = own(fb);
  ASSERT_TRUE(tab);
  // Nothing runs: nothing is sent, and the next statement is not cancelled.
  EXPECT_FALSE(tab->cancel());
  EXPECT_TRUE(tab->run_query("SELECT 1 FROM RDB$DATABASE"));

  const std::string cross = "SELECT COUNT(*) FROM " + big + " a CROSS JOIN " + big + " b";
  for (const bool as_query : {true, false}) {
    SCOPED_TRACE(as_query ? "run_query" : "execute");
    auto running = std::async(std::launch::async, [&]() -> std::string {
      if (as_query) {
        auto r = tab->run_query(cross);
        return r ? "finished " + std::to_string(std::get<std::int64_t>(r->rows.at(0).at(0))) : r.error().message();
      }
      // execute runs a select only up to its first row: a block counts.
      auto r = tab->execute("EXECUTE BLOCK AS DECLARE n BIGINT; BEGIN " + cross + " INTO :n; END");
      return r ? "finished" : r.error().message();
    });
    if (!soon([&] { return running_on(fb, big) == 1; })) {
      FAIL() << "the statement never showed at the server: " << running.get();
    }
    // The session's own attachment answers while the tab's statement runs.
    auto at = Clock::now();
    EXPECT_EQ(fb.number("SELECT 1 FROM RDB$DATABASE"), 1);
    EXPECT_LT(Clock::now() - at, 2s);

    const auto asked = Clock::now();
    EXPECT_TRUE(tab->cancel());
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the statement went on after cancel()";
    const auto took = Clock::now() - asked;
    EXPECT_LT(took, 2s);
    RecordProperty(as_query ? "query_cancel_to_end_ms" : "execute_cancel_to_end_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_NE(running.get().find("operation was cancelled"), std::string::npos);
    EXPECT_EQ(running_on(fb, big), 0) << "the server still runs the statement";

    at = Clock::now();
    auto next = tab->run_query("SELECT 1 FROM RDB$DATABASE");
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_LT(Clock::now() - at, 2s);
    EXPECT_TRUE(fb.engine.ping(fb.h));
  }
  tab.reset();
  fb.exec("DROP TABLE " + big);
}

TEST(FirebirdTabConnection, TheScriptsTransactionCarriesAcrossCallsAsInTheClient) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture fb(p);
  const std::string keep = fb_table("OWN_KEEP"), made = fb_table("OWN_MADE");
  (void)fb.engine.execute(fb.h, "DROP TABLE " + keep, std::nullopt);
  (void)fb.engine.execute(fb.h, "DROP TABLE " + made, std::nullopt);
  fb.exec("CREATE TABLE " + keep + " (x INTEGER)");
  fb.exec("INSERT INTO " + keep + " VALUES (1)");
  fb.exec("INSERT INTO " + keep + " VALUES (2)");
  {
    auto tab = own(fb);
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->run_query("SELECT COUNT(*) FROM " + keep));
    EXPECT_EQ(tab->in_transaction(), false) << "reading opens no transaction worth keeping";

    struct Case {
      const char* end;  // the later call that ends the delete's transaction
      std::int64_t rows_after;
    };
    for (const Case& c : {Case{"ROLLBACK", 2}, Case{"rollback work;", 2}, Case{"COMMIT", 1}}) {
      SCOPED_TRACE(c.end);
      auto del = tab->execute("DELETE FROM " + keep + " WHERE x = 1");
      ASSERT_TRUE(del) << del.error().message();
      EXPECT_EQ(tab->in_transaction(), true);
      // (The session's own reads wait for the open delete: its transactions
      // do not read past an uncommitted change.)
      ASSERT_TRUE(tab->execute(c.end));
      EXPECT_EQ(tab->in_transaction(), false);
      EXPECT_EQ(fb.number("SELECT COUNT(*) FROM " + keep), c.rows_after);
    }

    // DDL commits on its own at once and leaves the open work open, so a
    // later ROLLBACK takes back the insert but not the table.
    ASSERT_TRUE(tab->execute("INSERT INTO " + keep + " VALUES (3)"));
    // A CREATE TABLE can lose to another program's DDL at the same moment
    // (seen now and then beside the other Firebird tests); a lost one is
    // rolled back apart and leaves the script's work as it was, so it is
    // tried again.
    auto created = tab->execute("CREATE TABLE " + made + " (y INTEGER)");
    for (int again = 0; !created && again < 3; ++again) {
      std::this_thread::sleep_for(200ms);
      created = tab->execute("CREATE TABLE " + made + " (y INTEGER)");
    }
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(fb.number("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + made + "'"), 1);
    EXPECT_EQ(tab->in_transaction(), true);
    ASSERT_TRUE(tab->execute("ROLLBACK"));
    EXPECT_EQ(fb.number("SELECT COUNT(*) FROM " + keep), 1);

    // A failing statement leaves the transaction and its work as they are.
    ASSERT_TRUE(tab->execute("INSERT INTO " + keep + " VALUES (4)"));
    EXPECT_FALSE(tab->execute("INSERT INTO " + keep + " VALUES ('not a number')"));
    EXPECT_EQ(tab->in_transaction(), true);
    // Closing the tab rolls the open work back.
  }
  EXPECT_EQ(fb.number("SELECT COUNT(*) FROM " + keep), 1);
  fb.exec("DROP TABLE " + made);
  fb.exec("DROP TABLE " + keep);
}

TEST(FirebirdTabConnection, DisconnectEndsWhatTheSessionRuns) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture fb(p);
  FirebirdFixture watcher(p);
  const std::string big = fb_table("OWN_GONE");
  make_big(watcher, big, 20000);
  const std::string cross = "SELECT COUNT(*) FROM " + big + " a CROSS JOIN " + big + " b";
  auto running = std::async(std::launch::async, [&]() -> std::string {
    auto r = fb.engine.run_query(fb.h, cross, std::nullopt);
    return r ? "finished" : r.error().message();
  });
  ASSERT_TRUE(soon([&] { return running_on(watcher, big) == 1; })) << "the statement never showed at the server";
  const auto asked = Clock::now();
  ASSERT_TRUE(fb.engine.disconnect(fb.h));
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the session's statement went on after disconnect";
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_NE(running.get().find("operation was cancelled"), std::string::npos);
  EXPECT_TRUE(soon([&] { return running_on(watcher, big) == 0; })) << "the server still runs the statement";
  watcher.exec("DROP TABLE " + big);
}

// An attachment another one deletes from MON$ATTACHMENTS is known lost at
// the first statement that fails for it, not one run later.
TEST(FirebirdTabConnection, AnAttachmentEndedByTheServerIsKnownLostAtOnce) {
  DV_FIREBIRD_PROFILE(p);
  FirebirdFixture fb(p);
  auto tab = own(fb);
  ASSERT_TRUE(tab);
  auto id = tab->run_query("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_FALSE(tab->lost());
  const auto attachment = std::get<std::int64_t>(id->rows.at(0).at(0));
  fb.exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(attachment));
  auto failed = tab->run_query("SELECT 1 FROM RDB$DATABASE");
  ASSERT_FALSE(failed) << "the attachment answered after its end";
  EXPECT_TRUE(tab->lost()) << failed.error().message();
}

}  // namespace
}  // namespace dv::test
