// DDL plans applied to PostgreSQL in one transaction: a failure leaves
// nothing, the CREATE probe asks for the current schema's right, conflicts
// dropped and re-created, the round trip, and apply_schema as the page calls it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "commands/schema_designer/apply_commands.h"
#include "db/manager/manager.h"
#include "postgres_env.h"
#include "schema_apply/apply_engine.h"
#include "schema_apply/plan_preflight.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/manager_session.h"
#include "support/apply_events.h"
#include "support/design_builders.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::schema_apply {
namespace {

namespace sc = dv::schema_core;
using dv::shell::Json;
using dv::test::progress_lines;
using dv::test::RecordingSink;

// Without sql it writes a one-column table, so create(1, "a") gives CREATE TABLE "a" (id INT
// PRIMARY KEY). The object keeps its quotes, which is why the progress lines below show "a" in
// quotes.
sc::DdlStatement create(std::uint32_t seq, const std::string& table, std::string sql = "") {
  if (sql.empty()) sql = "CREATE TABLE \"" + table + "\" (id INT PRIMARY KEY)";
  return {.seq = seq, .kind = "create_table", .object = "\"" + table + "\"", .sql = std::move(sql),
          .undo_sql = "DROP TABLE \"" + table + "\"", .destructive = false};
}

// The search path is pinned to public before the statements, so unqualified names land in the
// schema that tables() reads. The plan is marked transactional, which the expected mode in the
// tests depends on.
sc::DdlPlan plan_of(std::vector<sc::DdlStatement> statements) {
  return {.dialect = "postgres", .pre_session = {"SET search_path TO public"}, .statements = std::move(statements),
          .transactional = true, .warnings = {}};
}

// A database of the test's own, dropped afterwards with the roles made.
class PostgresApply : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_POSTGRES_PROFILE(p);
    // Copied before p.database changes, so admin_ keeps the original database. The admin session
    // must stay outside the test database, because PostgreSQL will not drop a database from a
    // session connected to it.
    admin_ = p;
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    admin_h_ = *h;
    // The process id keeps test processes running at the same time on one server apart.
    db_ = "dv_apply_" + std::to_string(::getpid());
    exec(admin_h_, "DROP DATABASE IF EXISTS " + db_);
    exec(admin_h_, "CREATE DATABASE " + db_);
    p.database = db_;
    // The second session, on the new database; h is reused, so admin_h_ had to be saved first.
    h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
  }
  // Also runs when SetUp stopped early. An empty session id means that connection was never made:
  // without the admin session nothing was created, so there is nothing to drop.
  void TearDown() override {
    if (admin_h_.session_id.empty()) return;
    if (!h_.session_id.empty()) (void)manager_->disconnect(h_);
    // Sessions are closed before the database goes, and the roles go last: a role that still holds
    // a grant on a schema in the database cannot be dropped. Results are ignored so that one
    // failed step does not stop the rest.
    for (const auto& h : others_) (void)manager_->disconnect(h);
    (void)manager_->execute(admin_h_, "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)", std::nullopt);
    for (const auto& r : roles_) (void)manager_->execute(admin_h_, "DROP ROLE IF EXISTS " + r, std::nullopt);
  }
  // The assertion returns only from this helper; the failure is recorded but the caller carries on
  // with its next line.
  void exec(const dv::db::ConnectionHandle& h, const std::string& sql) {
    auto r = manager_->execute(h, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Sorted by name, so tests can compare the whole list. A failed query records a failure and
  // gives an empty list, so a check for no tables does not pass unnoticed.
  std::vector<std::string> tables() {
    auto r = manager_->run_query(
        h_, "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename", std::nullopt);
    EXPECT_TRUE(r) << r.error().message();
    std::vector<std::string> out;
    if (r)
      for (const auto& row : r->rows) out.push_back(std::get<std::string>(row[0]));
    return out;
  }
  // A session of a new login role; CREATE on public when CAN_CREATE.
  dv::db::ConnectionHandle role(const std::string& name, bool can_create) {
    // Roles belong to the whole server, not to one database, so their names need the process id
    // too.
    const std::string r = name + "_" + std::to_string(::getpid());
    // Noted before the role exists; TearDown drops with IF EXISTS, so a creation that fails
    // halfway does no harm.
    roles_.push_back(r);
    exec(admin_h_, "DROP ROLE IF EXISTS " + r);
    exec(admin_h_, "CREATE ROLE " + r + " LOGIN PASSWORD 'apply-pw'");
    // Must go through h_: every database has its own public schema, and the admin session would
    // grant on that of another database.
    if (can_create) exec(h_, "GRANT CREATE ON SCHEMA public TO " + r);
    // Host and other settings come from the admin profile; only the login and the database change.
    dv::profiles::SessionConfig p = admin_;
    p.user = r;
    p.password = "apply-pw";
    p.database = db_;
    auto h = manager_->connect(p);
    EXPECT_TRUE(h) << h.error().message();
    // A failed connection stores an empty handle, so back() below is valid either way.
    others_.push_back(h ? *h : dv::db::ConnectionHandle{});
    return others_.back();
  }

  dv::profiles::SessionConfig admin_;
  // Shared, because the page test hands the same manager to its app, where the sessions opened
  // here must be found.
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::db::ConnectionHandle admin_h_, h_;
  std::vector<dv::db::ConnectionHandle> others_;
  std::string db_;
  std::vector<std::string> roles_;
};

// The second of three statements names a type that does not exist. The first one is valid on its
// own, so an empty database afterwards shows that it was undone.
TEST_F(PostgresApply, AFailingMiddleStatementLeavesNothing) {
  RecordingSink sink;
  auto r = execute_ddl_plan(sink, *manager_, h_, std::nullopt,
                            plan_of({create(1, "a"), create(2, "b", "CREATE TABLE b (id NO_SUCH_TYPE)"), create(3, "c")}),
                            {});
  // A failed plan is still a result: the outer value is present and the failure is told inside the
  // report by success and error.
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->mode, sc::ApplyMode::transaction);
  // Statement 1 is not reported as applied although it comes before the failing one, since the
  // rollback took it away too.
  EXPECT_TRUE(r->applied.empty());
  EXPECT_TRUE(r->error->rolled_back);
  // The error names the transaction as a whole rather than table b.
  EXPECT_EQ(r->error->object, "(transaction)");
  // All three starts appear, even for statement 3 behind the failure, then a single rollback with
  // sequence 0 and no done line.
  EXPECT_EQ(progress_lines(sink), (std::vector<std::string>{"start 1 create_table \"a\"", "start 2 create_table \"b\"",
                                                            "start 3 create_table \"c\"",
                                                            "rollback 0 rollback (transaction) !"}));
  EXPECT_TRUE(tables().empty());
  // The connection went back clean: the next apply commits.
  RecordingSink next;
  // Runs on the same session; if the failed transaction were still open, PostgreSQL would refuse
  // further statements.
  r = execute_ddl_plan(next, *manager_, h_, std::nullopt, plan_of({create(1, "a")}), {});
  ASSERT_TRUE(r && r->success);
  EXPECT_EQ(tables(), std::vector<std::string>{"a"});
}

TEST_F(PostgresApply, TheProbeAsksForCreateOnTheCurrentSchema) {
  // The same plan runs under two roles that differ only in the grant, so the outcome must follow
  // can_create.
  for (bool can_create : {true, false}) {
    const auto h = role(can_create ? "dv_ap_public" : "dv_ap_none", can_create);
    RecordingSink sink;
    const std::string t = can_create ? "made_by_role" : "refused";
    auto r = execute_ddl_plan(sink, *manager_, h, std::nullopt, plan_of({create(1, t)}), {});
    ASSERT_TRUE(r) << r.error();
    // The error exists only after a failure, so the message is read behind a check.
    EXPECT_EQ(r->success, can_create) << (r->error ? r->error->raw_message : "");
    if (!can_create) {
      EXPECT_EQ(r->error->diagnostic_code, "PF004");
    }
  }
  // Read through the owner's session after both rounds: the permitted table is there and "refused"
  // is not.
  EXPECT_EQ(tables(), std::vector<std::string>{"made_by_role"});
}

TEST_F(PostgresApply, DropRecreateReplacesAnExistingTableAndTheRoundTripFindsIt) {
  // The old table has a different column and a row, so a plain CREATE would collide, and a table
  // left in place would show in the column check.
  exec(h_, "CREATE TABLE users (old_column INT)");
  exec(h_, "INSERT INTO users VALUES (1)");
  sc::ApplyOptions o;
  o.conflict_resolution = sc::ConflictResolution::droprecreate;
  o.verify_round_trip = true;
  RecordingSink sink;
  // The plan holds only the CREATE with sequence 1. The engine puts a drop in front and renumbers,
  // so the progress shows the drop as 1 and the create as 2.
  auto r = execute_ddl_plan(sink, *manager_, h_, std::nullopt,
                            plan_of({create(1, "users", "CREATE TABLE \"public\".\"users\" (id INT, email TEXT)")}), o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success) << r->error->raw_message;
  // An empty list means that the round trip found no difference between the plan and the live
  // table.
  EXPECT_TRUE(r->verification.empty());
  // Both starts come before both dones, since neither statement is reported as done while the
  // other is still to run.
  EXPECT_EQ(progress_lines(sink), (std::vector<std::string>{"start 1 drop_table users", "start 2 create_table \"users\"",
                                                            "done 1 drop_table users", "done 2 create_table \"users\""}));
  auto cols = manager_->run_query(h_, "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                                      "information_schema.columns WHERE table_name = 'users'", std::nullopt);
  ASSERT_TRUE(cols);
  // Joined in column order, so this also shows that old_column is gone.
  EXPECT_EQ(std::get<std::string>(cols->rows.at(0).at(0)), "id,email");
}

TEST_F(PostgresApply, ApplySchemaAsThePageCallsIt) {
  const sc::Schema s = dv::schema_core::testing::customers_orders("postgres");
  dv::test::TestApp app;
  app.manage(manager_);
  // The handle is written out and parsed again, so the command receives it as JSON, the form in
  // which a page would send it.
  const Json handle = Json::parse(dv::json::write(h_).dump());
  auto reply = dv::test::call_with_app(app, dv::commands::handle_apply_schema, "apply_schema",
                                       {{"handle", handle},
                                        {"schemaJson", *sc::schema_to_json(s)},
                                        {"applyOptionsJson", R"({"verify_round_trip":true})"}});
  ASSERT_TRUE(reply.ok) << reply.body;
  const Json report = Json::parse(reply.body);
  EXPECT_EQ(report["success"], true) << reply.body;
  EXPECT_EQ(report["mode"], "transaction");
  EXPECT_EQ(report["verification"], Json::array());
  EXPECT_EQ(tables(), (std::vector<std::string>{"customers", "orders"}));
  // Each comparison adds 1 or 0, which counts only the progress events among those the app
  // recorded.
  std::size_t progress = 0;
  for (const auto& e : app.events()) progress += e.name == "schema-apply-progress";
  // Every applied statement sends a start and a done. The number is taken from the report, so the
  // check holds however many statements the schema needs.
  EXPECT_EQ(progress, 2 * report["applied"].size());

  // Applied again: the tables are there, so the default cancel refuses with PF001.
  reply = dv::test::call_with_app(app, dv::commands::handle_apply_schema, "apply_schema",
                                  {{"handle", handle}, {"schemaJson", *sc::schema_to_json(s)}});
  // The refusal is inside the report: the reply itself is ok, and the diagnostic code sits under
  // its error.
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body)["error"]["diagnostic_code"], "PF001");
  // Both texts are broken JSON, yet the message is about the plan, so a bad plan is reported ahead
  // of bad options.
  reply = dv::test::call_with_app(app, dv::commands::handle_apply_ddl_plan, "apply_ddl_plan",
                                  {{"handle", handle}, {"planJson", "{"}, {"optionsJson", "["}});
  EXPECT_TRUE(reply.error().starts_with("DDL planı JSON hatası: ")) << reply.body;
}

}  // namespace
}  // namespace dv::schema_apply
