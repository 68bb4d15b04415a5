// DDL plans applied to SQL Server (the scripted peer) through the manager in
// transaction mode: what the peer receives, the progress events and the
// report when it commits and when it refuses a statement.
#include <string>
#include <vector>

#include "db/manager/manager.h"
#include "peers/mssql/mssql_fixture.h"
#include "schema_apply/apply_engine.h"
#include "schema_apply/plan_preflight.h"
#include "support/apply_events.h"
#include "support/recording_engine.h"

namespace dv::test::tds {
namespace {

namespace sc = dv::schema_core;

// Leaving out the undo makes a statement that cannot be reversed on its own, as for the index
// below.
sc::DdlStatement statement(std::uint32_t seq, std::string kind, std::string object, std::string sql,
                           std::optional<std::string> undo = std::nullopt) {
  return {.seq = seq, .kind = std::move(kind), .object = std::move(object), .sql = std::move(sql),
          .undo_sql = std::move(undo), .destructive = false};
}

// These texts are compared whole with what the peer receives, so the line breaks and the closing
// semicolon must reach the server unchanged.
const std::string kCreateA = "CREATE TABLE [dbo].[a] (\n    [id] INT NOT NULL\n);";
const std::string kCreateB = "CREATE TABLE [dbo].[b] (\n    [id] INT NOT NULL\n);";
const std::string kIndexB = "CREATE NONCLUSTERED INDEX [IX_b_id] ON [dbo].[b] ([id]);";

// The plan is marked transactional and goes from tables to index, since the index needs table b.
// The missing undo of the third statement does no harm in this mode, where the rollback does the
// work.
sc::DdlPlan three_statements() {
  return {.dialect = "mssql",
          .pre_session = {},
          .statements = {statement(1, "create_table", "[dbo].[a]", kCreateA, "DROP TABLE [dbo].[a];"),
                         statement(2, "create_table", "[dbo].[b]", kCreateB, "DROP TABLE [dbo].[b];"),
                         statement(3, "create_index", "[dbo].[b].IX_b_id", kIndexB)},
          .transactional = true,
          .warnings = {}};
}

class MssqlApply : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer recognises the preflight reads by their exact text, so they are taken from the same
    // function that supplies the engine.
    const auto queries = *dv::schema_apply::preflight_queries("mssql");
    tables_sql_ = queries.tables;
    permissions_sql_ = queries.permissions;
    // The handler looks at refused_ when a request arrives, so a test can set it after SetUp() and
    // before apply(). The known queries are matched first; everything else counts as a statement
    // that changed nothing.
    peer_.script([this](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      // One table exists already, and its name clashes with neither a nor b, so the preflight
      // finds no obstacle.
      if (q.sql == tables_sql_) return result_set({nvarchar("name")}, {{nvarchar_v("dbo.legacy")}});
      if (q.sql == permissions_sql_) return result_set({intn("can_create_table", 4)}, {{int_v(4, 1)}});
      if (q.sql == refused_) {
        Reply r;
        r.error(2714, "There is already an object named 'b' in the database.", 6).done_in_proc(0);
        return end_proc(r);
      }
      return q.rpc ? changed(0) : Reply().done(0);
    });
    auto h = manager_.connect(peer_profile(peer_.port()));
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    // Forgets what connecting sent, so that the tests compare the requests of the plan alone.
    peer_.clear_requests();
  }

  Expected<sc::ApplyReport> apply() {
    return dv::schema_apply::execute_ddl_plan(sink_, manager_, h_, std::string("sales"), three_statements(), {});
  }

  // The requests after the two preflight reads, without the database
  // switches.
  std::vector<std::string> applied() const {
    std::vector<std::string> out;
    // Requests are dropped by text and not by position, which works as long as no plan statement
    // equals one of these three.
    for (const Request& q : peer_.requests())
      if (q.sql != "USE [sales]" && q.sql != tables_sql_ && q.sql != permissions_sql_) out.push_back(q.sql);
    return out;
  }

  // Members are destroyed in reverse order, so the manager and its connections go while the peer
  // still exists.
  Peer peer_;
  dv::db::DbManager manager_;
  dv::db::ConnectionHandle h_;
  dv::test::RecordingSink sink_;
  std::string tables_sql_, permissions_sql_;
  std::string refused_;  // the statement the peer refuses; none when empty
};

TEST_F(MssqlApply, APlanRunsInOneTransactionInTheDatabase) {
  auto r = apply();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->mode, sc::ApplyMode::transaction);
  EXPECT_FALSE(r->error);
  ASSERT_EQ(r->applied.size(), 3u);
  EXPECT_EQ(r->applied[2].kind, "create_index");
  EXPECT_EQ(r->applied[2].object, "[dbo].[b].IX_b_id");

  // Each request of the lease goes to the database.
  std::vector<std::string> in_sales;
  // Seven requests, each preceded by its own database switch, make fourteen. The preflight reads
  // come before BEGIN TRANSACTION, outside the transaction.
  for (const std::string& sql : std::vector<std::string>{tables_sql_, permissions_sql_, "BEGIN TRANSACTION", kCreateA,
                                                         kCreateB, kIndexB, "COMMIT TRANSACTION"}) {
    in_sales.push_back("USE [sales]");
    in_sales.push_back(sql);
  }
  EXPECT_EQ(texts(peer_.requests()), in_sales);
  // The starts of the whole plan come before the first "done": no statement is reported as done
  // one by one while the transaction is open.
  EXPECT_EQ(dv::test::progress_lines(sink_),
            (std::vector<std::string>{"start 1 create_table [dbo].[a]", "start 2 create_table [dbo].[b]",
                                      "start 3 create_index [dbo].[b].IX_b_id", "done 1 create_table [dbo].[a]",
                                      "done 2 create_table [dbo].[b]", "done 3 create_index [dbo].[b].IX_b_id"}));
}

TEST_F(MssqlApply, ARefusedSecondStatementRollsTheWholeTransactionBack) {
  refused_ = kCreateB;
  auto r = apply();
  // A refusal by the server is not a failure of the call: the result holds a report, and the
  // report says that the plan did not succeed.
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->mode, sc::ApplyMode::transaction);
  // Table a was created before the refusal, yet it is not listed, because the rollback removed it.
  // No undo statement runs either, so there are no undo errors.
  EXPECT_TRUE(r->applied.empty());
  EXPECT_TRUE(r->undo_errors.empty());
  ASSERT_TRUE(r->error);
  EXPECT_TRUE(r->error->rolled_back);
  // The error belongs to the transaction as a whole and does not name table b; the cause is found
  // in the driver code and the raw message.
  EXPECT_EQ(r->error->object, "(transaction)");
  EXPECT_EQ(r->error->driver_code, "2714");
  EXPECT_NE(r->error->raw_message.find("There is already an object named 'b'"), std::string::npos)
      << r->error->raw_message;

  // Nothing after the refused statement runs, the index included.
  EXPECT_EQ(applied(), (std::vector<std::string>{"BEGIN TRANSACTION", kCreateA, kCreateB,
                                                 "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"}));
  // The index has a start line though it was never sent, and nothing is reported as done. The
  // rollback is a single event with sequence 0 in place of a statement's number.
  EXPECT_EQ(dv::test::progress_lines(sink_),
            (std::vector<std::string>{"start 1 create_table [dbo].[a]", "start 2 create_table [dbo].[b]",
                                      "start 3 create_index [dbo].[b].IX_b_id", "rollback 0 rollback (transaction) !"}));
  // Stops the test if the count is off, since the next check indexes the fourth event.
  ASSERT_EQ(sink_.events.size(), 4u);
  EXPECT_NE(sink_.events[3].payload["message"].get<std::string>().find("2714"), std::string::npos)
      << sink_.events[3].payload.dump();
}

}  // namespace
}  // namespace dv::test::tds
