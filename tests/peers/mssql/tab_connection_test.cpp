// A query tab's connection on SQL Server: its text goes as plain
// batches on a connection of its own, a stop sends the attention that ends
// a running statement, and a disconnect stops what the session runs.
#include <chrono>
#include <future>
#include <thread>

#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kLong = "WAITFOR DELAY '01:00:00'";

// Long statements run until an attention; SELECT 41 + 1 answers 42 and the
// transaction count follows BEGIN TRAN, COMMIT and ROLLBACK.
Peer::Script server(std::shared_ptr<std::atomic<int>> trancount) {
  return [trancount](const Request& q) {
    if (q.sql == kLong) return Reply().run_until_attention();
    if (q.sql == "SELECT 41 + 1") return result_set({intn("", 4)}, {{int_v(4, 42)}});
    if (q.sql == "SELECT @@TRANCOUNT") return result_set({intn("", 4)}, {{int_v(4, *trancount)}});
    if (q.sql == "BEGIN TRAN") ++*trancount;
    if (q.sql == "COMMIT" || q.sql == "ROLLBACK") *trancount = 0;
    return Reply().done(0, false, false);
  };
}

class MssqlTabConnection : public MssqlPeerTest {
 protected:
  std::shared_ptr<std::atomic<int>> trancount = std::make_shared<std::atomic<int>>(0);
};

TEST_F(MssqlTabConnection, CancelStopsTheRunningStatementAndTheNextAnswers) {
  // In clear and in TLS, where the attention is written while another
  // thread waits to read.
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "in clear");
    peer.speak_tls(tls);
    peer.encryption_answer(tls ? 1 : 2);
    auto p = profile();
    if (tls) p.ssl = dv::profiles::SslConfig{dv::profiles::SslMode::Required, {}, {}, {}, {}};
    peer.script([s = server(trancount)](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      return s(q);
    });
    auto connected = engine.connect(p);
    ASSERT_TRUE(connected) << connected.error().message();
    const auto h = *connected;
    auto own = engine.open_tab_connection(h, std::nullopt);
    ASSERT_TRUE(own) << own.error().message();
    auto& tab = **own;
    EXPECT_FALSE(tab.cancel()) << "nothing runs: no attention goes out";

    for (const bool as_query : {true, false}) {
      SCOPED_TRACE(as_query ? "run_query" : "execute");
      const std::size_t before = peer.attentions();
      auto running = std::async(std::launch::async, [&]() -> std::string {
        if (as_query) {
          auto r = tab.run_query(kLong);
          return r ? "finished" : r.error().message();
        }
        auto r = tab.execute(kLong);
        return r ? "finished" : r.error().message();
      });
      std::this_thread::sleep_for(300ms);
      ASSERT_EQ(running.wait_for(0ms), std::future_status::timeout) << running.get();
      const auto asked = Clock::now();
      EXPECT_TRUE(tab.cancel());
      ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the statement went on after cancel()";
      EXPECT_LT(Clock::now() - asked, 2s);
      RecordProperty(
          as_query ? "query_cancel_to_end_us" : "execute_cancel_to_end_us",
          std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count()));
      EXPECT_EQ(running.get(), "Sorgu çalıştırılamadı: Query was cancelled");
      EXPECT_EQ(peer.attentions(), before + 1);

      auto next = tab.run_query("SELECT 41 + 1");
      ASSERT_TRUE(next) << next.error().message();
      EXPECT_EQ(next->rows, (std::vector<db::Row>{{db::CellValue(std::int64_t{42})}}));
    }
    // The session's own connection was never held by the tab's statements.
    EXPECT_TRUE(engine.ping(h));
  }
}

TEST_F(MssqlTabConnection, TextGoesAsPlainBatchesAndTheTransactionCountIsRead) {
  auto h = open(server(trancount));
  auto own = engine.open_tab_connection(h, std::nullopt);
  ASSERT_TRUE(own) << own.error().message();
  auto& tab = **own;
  peer.clear_requests();
  EXPECT_EQ(tab.in_transaction(), false);
  ASSERT_TRUE(tab.execute("BEGIN TRAN"));
  ASSERT_TRUE(tab.execute("DELETE FROM keep"));
  EXPECT_EQ(tab.in_transaction(), true);
  ASSERT_TRUE(tab.execute("ROLLBACK"));
  EXPECT_EQ(tab.in_transaction(), false);
  // A transaction begun inside sp_executesql would fail its call: every
  // text goes as a batch of its own.
  for (const Request& q : peer.requests()) EXPECT_FALSE(q.rpc) << q.proc << " " << q.sql;
  EXPECT_EQ(texts(peer.requests()), (std::vector<std::string>{"SELECT @@TRANCOUNT", "BEGIN TRAN", "DELETE FROM keep",
                                                              "SELECT @@TRANCOUNT", "ROLLBACK", "SELECT @@TRANCOUNT"}));
}

TEST_F(MssqlTabConnection, DisconnectStopsWhatTheSessionRuns) {
  auto h = open(server(trancount));
  auto running = std::async(std::launch::async, [&]() -> std::string {
    auto r = engine.run_query(h, kLong, std::nullopt);
    return r ? "finished" : r.error().message();
  });
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(running.wait_for(0ms), std::future_status::timeout) << running.get();
  const auto asked = Clock::now();
  ASSERT_TRUE(engine.disconnect(h));
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the statement went on after disconnect";
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_EQ(running.get(), "Sorgu çalıştırılamadı: Query was cancelled");
  EXPECT_EQ(peer.attentions(), 1u);
}

}  // namespace
}  // namespace dv::test::tds
