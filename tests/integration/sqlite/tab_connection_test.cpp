// A query tab's connection on SQLite: its transaction carries across
// calls, a stop ends the running statement, and a disconnect ends whatever
// runs on the session.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/sqlite/sqlite_engine.h"
#include "support/temp_dir.h"

namespace dv::db {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs for minutes unless stopped.
constexpr const char* kLongCte =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) "
    "SELECT COUNT(*) FROM c";

class SqliteTabConnection : public ::testing::TestWithParam<bool> {
 protected:
  bool in_memory() const { return GetParam(); }

  ConnectionHandle open(const std::string& id) {
    sqlite::SqliteConnectRequest req;
    req.id = id;
    if (!in_memory()) req.database = (dir_.path() / (id + ".db")).string();
    auto h = engine_.connect_request(req);
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    return h ? *h : ConnectionHandle{};
  }
  std::unique_ptr<LeasedConnection> own(const ConnectionHandle& h) {
    auto c = engine_.open_tab_connection(h, std::nullopt);
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    return c ? std::move(*c) : nullptr;
  }
  std::int64_t count(const ConnectionHandle& h, const std::string& sql) {
    auto r = engine_.run_query(h, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    if (!r || r->rows.empty()) return -1;
    return std::get<std::int64_t>(r->rows.at(0).at(0));
  }

  dv::test::TempDir dir_;
  sqlite::SqliteEngine engine_;
};

TEST_P(SqliteTabConnection, ATransactionCarriesAcrossCalls) {
  auto h = open("txn");
  auto tab = own(h);
  ASSERT_TRUE(tab);
  ASSERT_TRUE(tab->execute("CREATE TABLE keep (x); INSERT INTO keep VALUES (1), (2), (3)"));
  EXPECT_EQ(tab->in_transaction(), false);

  ASSERT_TRUE(tab->execute("BEGIN"));
  EXPECT_EQ(tab->in_transaction(), true);
  auto del = tab->execute("DELETE FROM keep");
  ASSERT_TRUE(del) << del.error().message();
  EXPECT_EQ(del->affected_rows, 3u);
  if (!in_memory()) {
    // The pool's connections do not see the tab's uncommitted delete.
    EXPECT_EQ(count(h, "SELECT COUNT(*) FROM keep"), 3);
  }
  EXPECT_EQ(tab->in_transaction(), true);
  ASSERT_TRUE(tab->execute("ROLLBACK"));
  EXPECT_EQ(tab->in_transaction(), false);
  EXPECT_EQ(count(h, "SELECT COUNT(*) FROM keep"), 3);

  // A committed one stays committed.
  ASSERT_TRUE(tab->execute("BEGIN"));
  ASSERT_TRUE(tab->execute("DELETE FROM keep WHERE x = 1"));
  ASSERT_TRUE(tab->execute("COMMIT"));
  EXPECT_EQ(count(h, "SELECT COUNT(*) FROM keep"), 2);
}

TEST_P(SqliteTabConnection, ATransactionEndsWithTheConnection) {
  if (in_memory()) GTEST_SKIP() << "the in-memory database's one connection lives with the session";
  auto h = open("closing");
  {
    auto tab = own(h);
    ASSERT_TRUE(tab->execute("CREATE TABLE keep (x); INSERT INTO keep VALUES (1)"));
    ASSERT_TRUE(tab->execute("BEGIN; DELETE FROM keep"));
  }
  EXPECT_EQ(count(h, "SELECT COUNT(*) FROM keep"), 1);
  // And its write lock went with it.
  EXPECT_TRUE(engine_.execute(h, "INSERT INTO keep VALUES (2)", std::nullopt));
}

TEST_P(SqliteTabConnection, CancelEndsTheRunningStatementAndTheNextAnswers) {
  auto h = open("cancel");
  auto tab = own(h);
  ASSERT_TRUE(tab);
  // Through both ways a tab runs text.
  for (const bool as_query : {true, false}) {
    SCOPED_TRACE(as_query ? "run_query" : "execute");
    auto running = std::async(std::launch::async, [&]() -> std::string {
      if (as_query) {
        auto r = tab->run_query(kLongCte);
        return r ? "finished" : r.error().message();
      }
      auto r = tab->execute(kLongCte);
      return r ? "finished" : r.error().message();
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(running.wait_for(0ms), std::future_status::timeout) << "the statement ended on its own";
    const auto asked = Clock::now();
    EXPECT_TRUE(tab->cancel());
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the statement went on after cancel()";
    const auto took = Clock::now() - asked;
    EXPECT_LT(took, 1s);
    RecordProperty(as_query ? "query_cancel_to_end_us" : "execute_cancel_to_end_us",
                   std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    EXPECT_EQ(running.get(), "Sorgu çalıştırılamadı: interrupted");

    // The tab's next statement runs: the stop ended one statement only.
    auto next = tab->run_query("SELECT 41 + 1");
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->rows.at(0).at(0), CellValue(std::int64_t{42}));
  }
  // A stop with nothing running stops nothing later, on the tab or the pool.
  EXPECT_TRUE(tab->cancel());
  EXPECT_TRUE(tab->run_query("SELECT 1"));
  EXPECT_EQ(count(h, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) "
                     "SELECT COUNT(*) FROM c"),
            200000);
}

TEST_P(SqliteTabConnection, DisconnectEndsWhatRunsOnTheSession) {
  auto h = open("leaving");
  auto tab = own(h);
  ASSERT_TRUE(tab);
  // A pooled query and the tab's own, both running when the session goes
  // (in memory they take turns on the one connection: the pool's waits).
  auto pooled = std::async(std::launch::async, [&]() -> std::string {
    auto r = engine_.run_query(h, kLongCte, std::nullopt);
    return r ? "finished" : r.error().message();
  });
  auto on_tab = std::async(std::launch::async, [&]() -> std::string {
    auto r = tab->run_query(kLongCte);
    return r ? "finished" : r.error().message();
  });
  std::this_thread::sleep_for(300ms);
  const auto asked = Clock::now();
  ASSERT_TRUE(engine_.disconnect(h));
  ASSERT_EQ(pooled.wait_for(10s), std::future_status::ready) << "a pooled query went on after disconnect";
  ASSERT_EQ(on_tab.wait_for(10s), std::future_status::ready) << "the tab's query went on after disconnect";
  EXPECT_LT(Clock::now() - asked, 2s);
  const std::string tab_end = on_tab.get(), pool_end = pooled.get();
  const std::string interrupted = "Sorgu çalıştırılamadı: interrupted";
  if (in_memory()) {
    // The one that held the connection was interrupted, the other one
    // found the pool closed.
    EXPECT_TRUE(tab_end == interrupted || pool_end == interrupted) << tab_end << " / " << pool_end;
    EXPECT_NE(tab_end, "finished");
  } else {
    EXPECT_EQ(tab_end, interrupted);
  }
  EXPECT_NE(pool_end, "finished");
  // Nothing the tab starts afterwards runs on.
  auto after = tab->run_query(kLongCte);
  EXPECT_FALSE(after);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, SqliteTabConnection, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "InMemory" : "File"; });

}  // namespace
}  // namespace dv::db
