// DDL plans applied to MariaDB through the manager: the CREATE probe for
// users with global, database and no grants, and compensation, which is
// the only mode DDL that commits at once can honour.
#include <gtest/gtest.h>

#include <unistd.h>

#include "db/manager/manager.h"
#include "mariadb_env.h"
#include "schema_apply/apply_engine.h"
#include "schema_apply/plan_preflight.h"
#include "schema_live/manager_session.h"
#include "support/apply_events.h"

namespace dv::schema_apply {
namespace {

namespace sc = dv::schema_core;
using dv::test::progress_lines;
using dv::test::RecordingSink;

// When `sql` is empty the statement creates a one-column table, and the undo always drops `table`,
// whatever `sql` says. So create(2, "b", "CREATE TABLE `a` (id INT)") reports itself as `b` and
// would undo by dropping `b`, although its SQL names `a`. Names are put between backquotes without
// escaping, so they must not contain one.
sc::DdlStatement create(std::uint32_t seq, const std::string& table, std::string sql = "") {
  if (sql.empty()) sql = "CREATE TABLE `" + table + "` (id INT PRIMARY KEY)";
  return {.seq = seq, .kind = "create_table", .object = "`" + table + "`", .sql = std::move(sql),
          .undo_sql = "DROP TABLE `" + table + "`", .destructive = false};
}

class MariadbApply : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(p);
    profile_ = p;
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    // The process id gives simultaneous runs separate databases. Dropping first clears what an
    // earlier run with the same id may have left, since CREATE DATABASE would fail on it.
    db_ = "dv_apply_" + std::to_string(::getpid());
    exec("DROP DATABASE IF EXISTS `" + db_ + "`");
    exec("CREATE DATABASE `" + db_ + "`");
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so the handle may never have been
    // filled in.
    if (h_.session_id.empty()) return;
    (void)manager_.execute(h_, "DROP DATABASE IF EXISTS `" + db_ + "`", std::nullopt);
    for (const auto& u : users_) (void)manager_.execute(h_, "DROP USER IF EXISTS '" + u + "'@'127.0.0.1'", std::nullopt);
  }
  // A failed ASSERT here returns from exec only. The calling test is marked failed but carries on
  // with its next line.
  void exec(const std::string& sql) {
    auto r = manager_.execute(h_, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Table names in the order the server returns them. A fatal assertion needs a void function, so
  // a failed query is recorded with EXPECT and yields an empty list.
  std::vector<std::string> tables() {
    auto r = manager_.run_query(h_, "SHOW TABLES", db_);
    EXPECT_TRUE(r) << r.error().message();
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) out.push_back(std::get<std::string>(row[0]));
    return out;
  }
  // A user of this test with GRANTS ("" for none) on the test database.
  dv::profiles::SessionConfig user(const std::string& name, const std::string& grants) {
    const std::string u = name + "_" + std::to_string(::getpid());
    // Recorded before the account exists, so TearDown also covers a creation that fails halfway;
    // its IF EXISTS accepts a name that was never created.
    users_.push_back(u);
    exec("DROP USER IF EXISTS '" + u + "'@'127.0.0.1'");
    exec("CREATE USER '" + u + "'@'127.0.0.1' IDENTIFIED BY 'apply-pw'");
    // The grant covers this test's database only, never *.*, which is what separates these
    // accounts from the global-grant cases.
    if (!grants.empty()) exec("GRANT " + grants + " ON `" + db_ + "`.* TO '" + u + "'@'127.0.0.1'");
    // Everything except the login is copied from the fixture's profile, so the new account reaches
    // the same server in the same way.
    dv::profiles::SessionConfig p = profile_;
    p.user = u;
    p.password = "apply-pw";
    return p;
  }

  dv::profiles::SessionConfig profile_;
  dv::db::DbManager manager_;
  dv::db::ConnectionHandle h_;
  std::string db_;
  std::vector<std::string> users_;
};

TEST_F(MariadbApply, TheCreateProbeCountsGlobalAndDatabaseGrants) {
  DV_SERVER_VALUE(root_password, "DV_MARIADB_ROOT_PASSWORD");
  dv::profiles::SessionConfig root = profile_;
  root.user = "root";
  root.password = root_password;
  struct Case {
    std::string who;
    dv::profiles::SessionConfig profile;
    bool refused;
  };
  // Building this list already creates both accounts, through user(), so they are ready before the
  // loop connects as any of them.
  const std::vector<Case> cases = {
      {"root (global grants only)", root, false},
      {"test user (ALL ON *.*)", profile_, false},
      {"CREATE on the database only", user("dv_ap_db", "CREATE, SELECT"), false},
      {"no CREATE", user("dv_ap_none", "SELECT"), true},
  };
  // The plan is only examined by the preflight and not executed, so `t` is not created and one
  // plan serves all the cases.
  const sc::DdlPlan plan{.dialect = "mariadb", .pre_session = {}, .statements = {create(1, "t")},
                         .transactional = false, .warnings = {}};
  for (const auto& c : cases) {
    auto h = manager_.connect(c.profile);
    ASSERT_TRUE(h) << c.who << ": " << h.error().message();
    dv::schema_live::ManagerSession session(manager_, *h);
    auto r = preflight_apply(session, plan, {}, db_);
    ASSERT_TRUE(r) << c.who << ": " << r.error();
    EXPECT_EQ(r->can_apply, !c.refused) << c.who;
    // The && guards back() against an empty list. Both sides are booleans: without CREATE the last
    // issue must be PF004, and for the other three accounts it must not be, though other issues
    // are tolerated.
    EXPECT_EQ(!r->issues.empty() && r->issues.back().code == "PF004", c.refused) << c.who;
    (void)manager_.disconnect(*h);
  }
}

TEST_F(MariadbApply, ThirdOfFiveFailingUndoesTheSecondThenTheFirst) {
  // A table outside the plan, there to show at the end that compensation removes only what the
  // plan created.
  exec("CREATE TABLE `" + db_ + "`.`existing` (id INT)");
  sc::DdlPlan plan{.dialect = "mariadb", .pre_session = {"SET SESSION foreign_key_checks = 0"}, .statements = {},
                   .transactional = false, .warnings = {}};
  for (std::uint32_t i = 1; i <= 5; ++i) plan.statements.push_back(create(i, "t" + std::to_string(i)));
  // Sequence numbers start at 1 and the vector at 0, so index 2 is statement 3. The doubled comma
  // is a syntax error, which the server reports as 1064.
  plan.statements[2].sql = "CREATE TABLE `t3` (id INT,,)";
  RecordingSink sink;
  auto r = execute_ddl_plan(sink, manager_, h_, db_, plan, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->mode, sc::ApplyMode::compensation);
  // Only `t1` and `t2` ran to completion. This is an ASSERT because the checks below make sense
  // only if the plan stopped at the third statement.
  ASSERT_EQ(r->applied.size(), 2u);
  EXPECT_EQ(r->error->failed_seq, 3u);
  EXPECT_EQ(r->error->driver_code, "1064");
  EXPECT_FALSE(r->error->rolled_back);
  EXPECT_TRUE(r->undo_errors.empty());
  // The exact order matters: all five starts come before the first done, `t4` and `t5` get neither
  // done nor fail, and the undo lines run backwards from `t2` to `t1` with 0 in place of a
  // sequence number.
  EXPECT_EQ(progress_lines(sink),
            (std::vector<std::string>{"start 1 create_table `t1`", "start 2 create_table `t2`",
                                      "start 3 create_table `t3`", "start 4 create_table `t4`",
                                      "start 5 create_table `t5`", "done 1 create_table `t1`",
                                      "done 2 create_table `t2`", "fail 3 create_table `t3` !",
                                      "undo 0 undo_create_table `t2`", "undo 0 undo_create_table `t1`"}));
  EXPECT_EQ(tables(), std::vector<std::string>{"existing"});
}

TEST_F(MariadbApply, ATransactionAskedForIsReportedAsTheCompensationItWas) {
  // The second statement claims `b` but creates `a` again, so it fails with 1050, table already
  // exists. Only the first statement then has anything to undo.
  const sc::DdlPlan plan{.dialect = "mariadb", .pre_session = {},
                         .statements = {create(1, "a"), create(2, "b", "CREATE TABLE `a` (id INT)")},
                         .transactional = true, .warnings = {}};
  sc::ApplyOptions o;
  // Both the plan and the options ask for a transaction, so a result of compensation cannot come
  // from a default.
  o.force_mode = true;
  o.mode = sc::ApplyMode::transaction;
  RecordingSink sink;
  auto r = execute_ddl_plan(sink, manager_, h_, db_, plan, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->mode, sc::ApplyMode::compensation);
  EXPECT_FALSE(r->error->rolled_back);
  EXPECT_EQ(r->error->driver_code, "1050");
  EXPECT_EQ(r->error->diagnostic_code, "C002");
  EXPECT_EQ(progress_lines(sink).back(), "undo 0 undo_create_table `a`");
  EXPECT_TRUE(tables().empty());  // the undo removed what the server had committed

  // Applied whole, with the round trip finding every quoted table.
  o.verify_round_trip = true;
  // `a` can be created again only because the undo above dropped it. The options still force a
  // transaction here.
  const sc::DdlPlan good{.dialect = "mariadb", .pre_session = {}, .statements = {create(1, "a"), create(2, "B")},
                         .transactional = false, .warnings = {}};
  RecordingSink quiet;
  r = execute_ddl_plan(quiet, manager_, h_, db_, good, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success) << r->error->raw_message;
  // gtest evaluates the streamed part only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(r->verification.empty()) << r->verification.front();
  // Counting instead of comparing names keeps the check valid on a server that stores table names
  // in lower case, where `B` becomes `b`.
  EXPECT_EQ(tables().size(), 2u);
}

}  // namespace
}  // namespace dv::schema_apply
