// A SQL Server session's query tabs through the manager: a tab follows the
// database picked for it, a run whose work throws leaves the tab idle, and a
// connection the server drops is let go for a new one at the next run.
#include <algorithm>
#include <stdexcept>

#include "db/manager/manager.h"
#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {
namespace {

// USE answers the database change as a server does; SELECT 41 + 1 answers 42;
// "SELECT 'drop'" closes the connection.
Reply server(const Request& q) {
  if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
  if (q.sql.rfind("USE [", 0) == 0) {
    // "USE [" is five characters and the closing bracket one, so six come off the length: "USE
    // [second]" has 12, and substr(5, 6) leaves "second".
    const std::string name = q.sql.substr(5, q.sql.size() - 6);
    return Reply().database_changed(name).done(0, false, false);
  }
  if (q.sql == "SELECT 41 + 1") return result_set({intn("", 4)}, {{int_v(4, 42)}});
  // Zero open transactions, so a caller that asks is told nothing is pending on the connection.
  if (q.sql == "SELECT @@TRANCOUNT") return result_set({intn("", 4)}, {{int_v(4, 0)}});
  if (q.sql == "SELECT 'drop'") return Reply().drop();
  return Reply().done(0, false, false);
}

class MssqlQueryTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script goes in before the connect, because connecting may already send statements that
    // need an answer.
    peer.script(server);
    auto h = manager.connect(peer_profile(peer.port()));
    ASSERT_TRUE(h) << h.error().message();
    handle = *h;
  }
  // gtest runs this even after a failed SetUp, when the handle is still a default one, so the
  // result is ignored.
  void TearDown() override { (void)manager.disconnect(handle); }

  // Runs SQL on tab T in DATABASE; the first cell's text, or the failure.
  std::string on_tab(const std::string& t, const dv::db::OptText& database, const std::string& sql) {
    std::string out;
    auto ran = manager.query_tabs().run(manager, handle, t, database,
                                        [&](dv::db::LeasedConnection& c, const std::atomic<bool>&) {
                                          auto r = c.run_query(sql);
                                          // The text is the number of rows, not a cell value: the
                                          // one-row answer to SELECT 41 + 1 gives "1". A failed
                                          // query leaves its message here without the "refused: "
                                          // prefix, which marks a run that itself returned an
                                          // error.
                                          out = r ? std::to_string(r->rows.size()) : r.error().message();
                                        });
    return ran ? out : "refused: " + ran.error().message();
  }

  // Declared before the manager so that it is destroyed after it: the manager goes away while the
  // peer still stands.
  Peer peer;
  dv::db::DbManager manager;
  dv::db::ConnectionHandle handle;
};

TEST_F(MssqlQueryTabs, ATabFollowsTheDatabasePickedForIt) {
  EXPECT_EQ(on_tab("t", std::string("first"), "SELECT 41 + 1"), "1");
  EXPECT_EQ(manager.query_tabs().state(handle.session_id, "t").database, "first");
  // Drops the first run's texts, so the USE found below can come only from the switch to the
  // second database.
  peer.clear_requests();
  EXPECT_EQ(on_tab("t", std::string("second"), "SELECT 41 + 1"), "1");
  EXPECT_EQ(manager.query_tabs().state(handle.session_id, "t").database, "second");
  const auto sent = texts(peer.requests());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "USE [second]"), sent.end());
  EXPECT_EQ(on_tab("t", std::nullopt, "SELECT 41 + 1"), "1");
  EXPECT_EQ(manager.query_tabs().state(handle.session_id, "t").database, "second") << "no database asked: it stays";
}

TEST_F(MssqlQueryTabs, AThrowInsideARunLeavesTheTabIdle) {
  // The exception passes through run to the caller, yet the tab must not stay marked as running
  // once the work has ended.
  EXPECT_THROW((void)manager.query_tabs().run(manager, handle, "t", std::nullopt,
                                              [](dv::db::LeasedConnection&, const std::atomic<bool>&) {
                                                throw std::runtime_error("inside the run");
                                              }),
               std::runtime_error);
  const auto state = manager.query_tabs().state(handle.session_id, "t");
  EXPECT_TRUE(state.open);
  EXPECT_FALSE(state.running);
  // Read before the stop, so the later comparison shows that stopping an idle tab sends no
  // attention, the TDS signal that cancels a request.
  const std::size_t attentions = peer.attentions();
  const auto stop = manager.query_tabs().stop(handle.session_id, "t");
  EXPECT_FALSE(stop.stopped);
  EXPECT_EQ(stop.why, "Bu sekmede çalışan bir sorgu yok.");
  EXPECT_EQ(peer.attentions(), attentions) << "nothing runs: no attention goes out";
  EXPECT_EQ(on_tab("t", std::nullopt, "SELECT 41 + 1"), "1");
}

TEST_F(MssqlQueryTabs, AConnectionTheServerDroppedGivesWayToANewOne) {
  EXPECT_EQ(on_tab("t", std::string("mine"), "SELECT 41 + 1"), "1");
  const auto told = on_tab("t", std::string("mine"), "SELECT 'drop'");
  EXPECT_NE(told.find("Sunucu bu sekmenin bağlantısını kapattı"), std::string::npos) << told;
  EXPECT_FALSE(manager.query_tabs().state(handle.session_id, "t").open);
  peer.clear_requests();
  // With no database given, the name can come only from what the tab remembers, and the new
  // connection has to be moved there before the query runs.
  EXPECT_EQ(on_tab("t", std::nullopt, "SELECT 41 + 1"), "1");
  const auto sent = texts(peer.requests());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "USE [mine]"), sent.end()) << "opened again in the tab's database";
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SELECT 'drop'"), 0) << "nothing ran again by itself";
}

}  // namespace
}  // namespace dv::test::tds
