// The apply engine over a scripted session and a recording sink: the
// statements it sends in order, its events and its report in each outcome.
#include "schema_apply/apply_engine.h"

#include <gtest/gtest.h>

#include "plan_cases.h"
#include "schema_apply/plan_preflight.h"
#include "support/apply_events.h"
#include "support/scripted_session.h"

namespace dv::schema_apply {
namespace {

using namespace testing;
using dv::db::DbError;
using dv::db::EngineKind;
using dv::test::RecordingSink;
using dv::test::result_of;
using dv::test::ScriptedSession;
namespace sc = dv::schema_core;

// Drives execute_ddl_plan against a session that answers from a script and a sink that records
// progress, then compares the SQL sent, the events and the report. A run passes through preflight
// queries, an optional conflict step, the lease, session statements, the announcement of the
// statements and their execution, either in one transaction or with compensation. Each test
// scripts the answers first, because the outcome depends on which statement is given an error. The
// helpers build such a session and cut the preflight queries off the recorded SQL, so that
// expectations list just what the apply itself sent.
const dv::db::QueryResult kOk{};

// A session of KIND whose preflight queries for DIALECT find EXISTING and
// grant CREATE, and which accepts STATEMENTS.
ScriptedSession session(EngineKind kind, std::string_view dialect, const std::vector<std::string>& statements,
                        std::vector<std::string> existing = {}) {
  // The two preflight answers are scripted only when the dialect has such queries. Each existing
  // name becomes a row of one text cell, and the permission query answers 1.
  ScriptedSession s(kind);
  if (auto q = preflight_queries(dialect)) {
    std::vector<dv::db::Row> rows;
    for (auto& e : existing) rows.push_back({T(std::move(e))});
    s.answer(std::string(q->tables), result_of({"n"}, std::move(rows)));
    s.answer(std::string(q->permissions), result_of({"c"}, {{I(1)}}));
  }
  for (const auto& sql : statements) s.answer(sql, kOk);
  return s;
}

// The statements after the two preflight queries.
std::vector<std::string> applied_sql(const ScriptedSession& s, std::string_view dialect) {
  auto sent = s.sent_sql();
  // Relies on both preflight queries having been sent; with fewer than two entries the erase would
  // run past the end. For a dialect without such queries nothing is cut.
  if (preflight_queries(dialect)) sent.erase(sent.begin(), sent.begin() + 2);
  return sent;
}

std::vector<std::string> events(const RecordingSink& sink) { return dv::test::progress_lines(sink); }

std::vector<sc::DdlStatement> five() {
  std::vector<sc::DdlStatement> out;
  for (int i = 1; i <= 5; ++i) {
    const std::string t = "t" + std::to_string(i);
    // Each statement is built with seq 0, yet the events below show 1 to 5, so the numbers come
    // from the engine. Just t1 and t2 carry an undo.
    out.push_back(stmt(0, "create_table", t, "CREATE TABLE " + t, i <= 2 ? std::optional("DROP TABLE " + t) : std::nullopt));
  }
  return out;
}

TEST(ApplyEngine, CompensationUndoesWhatRanLastFirstAfterTheFailure) {
  auto s = session(EngineKind::Sqlite, "sqlite",
                   {"CREATE TABLE t1", "CREATE TABLE t2", "DROP TABLE t2", "DROP TABLE t1", "PRAGMA foreign_keys = ON"});
  // The third of five statements fails. The digits at the end of the message are what later comes
  // back as the driver code.
  s.answer("CREATE TABLE t3", DbError::query("near t3: syntax error 1234"));
  RecordingSink sink;
  sc::ApplyOptions o;
  // The plan itself is marked for a transaction; force_mode makes the mode in the options win over
  // that mark.
  o.force_mode = true;
  o.mode = sc::ApplyMode::compensation;
  auto r = execute_ddl_plan(sink, s, std::string("main"), plan_of("sqlite", five(), true), o);
  ASSERT_TRUE(r) << r.error();
  // t4 and t5 are never sent. The undo starts with t2, the last statement that worked, and foreign
  // keys are turned on at the very end, after the undo.
  EXPECT_EQ(applied_sql(s, "sqlite"),
            (std::vector<std::string>{"CREATE TABLE t1", "CREATE TABLE t2", "CREATE TABLE t3", "DROP TABLE t2",
                                      "DROP TABLE t1", "PRAGMA foreign_keys = ON"}));
  for (const auto& sent : s.sent()) EXPECT_EQ(sent.database, "main");
  // The whole run, undo included, takes one lease, so session settings and statements share a
  // connection.
  EXPECT_EQ(s.leases, 1u);
  // All five starts come before the first done, so a start event announces a statement and does
  // not prove that it ran. t4 and t5 have a start and nothing after it.
  EXPECT_EQ(events(sink), (std::vector<std::string>{
                              "start 1 create_table t1", "start 2 create_table t2", "start 3 create_table t3",
                              "start 4 create_table t4", "start 5 create_table t5", "done 1 create_table t1",
                              "done 2 create_table t2", "fail 3 create_table t3 !", "undo 0 undo_create_table t2",
                              "undo 0 undo_create_table t1"}));
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->mode, sc::ApplyMode::compensation);
  ASSERT_EQ(r->applied.size(), 2u);
  EXPECT_EQ(r->applied[1].seq, 2u);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->failed_seq, 3u);
  EXPECT_EQ(r->error->driver_code, "1234");
  // Compensation reverses by running further statements, so the failure does not count as rolled
  // back even when each undo worked.
  EXPECT_FALSE(r->error->rolled_back);
  EXPECT_TRUE(r->undo_errors.empty());
}

TEST(ApplyEngine, AnUndoOfSeveralStatementsRunsPieceByPieceAndItsFailuresAreKept) {
  // The undo of the first statement holds two statements in one text. The engine has to split it,
  // since the session is scripted with the single pieces and without their semicolons.
  auto plan = plan_of("mysql",
                      {stmt(1, "drop_table", "`a`", "DROP TABLE `a`", "CREATE TABLE `a` (x INT);\nCREATE INDEX i ON `a` (x);"),
                       stmt(2, "add_column", "`b`.c", "ALTER b", "ALTER TABLE `b` DROP c"), stmt(3, "raw", "`z`", "BAD")},
                      false);
  plan.statements[0].destructive = true;
  auto s = session(EngineKind::Mysql, "mysql", {"DROP TABLE `a`", "ALTER b", "CREATE TABLE `a` (x INT)", "CREATE INDEX i ON `a` (x)"});
  s.answer("BAD", DbError::query("bad"));
  s.answer("ALTER TABLE `b` DROP c", DbError::query("gone"));
  RecordingSink sink;
  sc::ApplyOptions o;
  // The drop is destructive and needs its table confirmed by name. The plain a matches the object
  // `a`, so the backquotes do not count.
  o.confirm_drop_name = "a";
  auto r = execute_ddl_plan(sink, s, std::nullopt, plan, o);
  ASSERT_TRUE(r) << r.error();
  // After BAD fails, the undo of `b`.c runs first and fails too. That does not stop the
  // compensation: both pieces for `a` still follow, in the order they were written.
  EXPECT_EQ(applied_sql(s, "mysql"), (std::vector<std::string>{"DROP TABLE `a`", "ALTER b", "BAD",
                                                               "ALTER TABLE `b` DROP c", "CREATE TABLE `a` (x INT)",
                                                               "CREATE INDEX i ON `a` (x)"}));
  // An undo error is led by the object it belongs to. The same list stands in the report and in
  // its error.
  const std::vector<std::string> undo_errors{"`b`.c: " + DbError::query("gone").message()};
  EXPECT_EQ(r->undo_errors, undo_errors);
  EXPECT_EQ(r->error->undo_errors, undo_errors);
  EXPECT_EQ(events(sink).back(), "undo 0 undo_drop_table `a`");  // one event per compensation statement
}

TEST(ApplyEngine, MysqlAndFirebirdSessionsCompensateWhereThePlanSaysTransaction) {
  for (EngineKind kind : {EngineKind::Mysql, EngineKind::Interbase}) {
    const char* dialect = kind == EngineKind::Mysql ? "mariadb" : "firebird";
    auto s = session(kind, dialect, {"CREATE TABLE t1", "DROP TABLE t1"});
    s.answer("CREATE TABLE t2", DbError::query("no"));
    RecordingSink sink;
    sc::ApplyOptions o;
    o.force_mode = true;  // transaction asked for
    auto r = execute_ddl_plan(sink, s, std::nullopt,
                              plan_of(dialect, {create("t1", "DROP TABLE t1"), create("t2")}, true), o);
    ASSERT_TRUE(r) << r.error();
    // The kind of the session has the last word: even a forced transaction falls back to
    // compensation here. In MySQL a CREATE TABLE commits by itself, so a rollback could not take
    // it back.
    EXPECT_EQ(r->mode, sc::ApplyMode::compensation);
    EXPECT_FALSE(r->error->rolled_back);
    EXPECT_EQ(applied_sql(s, dialect), (std::vector<std::string>{"CREATE TABLE t1", "CREATE TABLE t2", "DROP TABLE t1"}));
  }
}

TEST(ApplyEngine, ATransactionThatFailsRollsBackAsOne) {
  auto s = session(EngineKind::Postgres, "postgres", {"BEGIN", "CREATE TABLE t1", "ROLLBACK"});
  s.answer("CREATE TABLE t2", DbError::query("ERROR: boom (SQLSTATE 42P07)"));
  RecordingSink sink;
  auto r = execute_ddl_plan(sink, s, std::nullopt, plan_of("postgres", {create("t1"), create("t2"), create("t3")}, true), {});
  ASSERT_TRUE(r) << r.error();
  // t3 is never sent: the first failure leads straight to ROLLBACK.
  EXPECT_EQ(applied_sql(s, "postgres"), (std::vector<std::string>{"BEGIN", "CREATE TABLE t1", "CREATE TABLE t2", "ROLLBACK"}));
  // t1 did run, but it gets no done event, since the rollback took it back. One rollback event
  // with seq 0 stands for the whole batch.
  EXPECT_EQ(events(sink), (std::vector<std::string>{"start 1 create_table t1", "start 2 create_table t2",
                                                    "start 3 create_table t3", "rollback 0 rollback (transaction) !"}));
  EXPECT_FALSE(r->success);
  EXPECT_TRUE(r->applied.empty());
  // The batch fails as a unit, so the error names no single statement: seq is 0 and the object is
  // a placeholder. Its SQL joins all three statements, also t3, which never ran.
  EXPECT_EQ(r->error->failed_seq, 0u);
  EXPECT_EQ(r->error->object, "(transaction)");
  EXPECT_EQ(r->error->sql, "CREATE TABLE t1;\nCREATE TABLE t2;\nCREATE TABLE t3");
  EXPECT_EQ(r->error->driver_code, "42P07");
  EXPECT_EQ(r->error->diagnostic_code, "C002");
  EXPECT_TRUE(r->error->rolled_back);
}

TEST(ApplyEngine, ATransactionThatSucceedsReportsEveryStatementDone) {
  // SQL Server has its own words for the bracket, BEGIN TRANSACTION and COMMIT TRANSACTION, where
  // the Postgres and SQLite cases use BEGIN and COMMIT.
  auto s = session(EngineKind::Mssql, "mssql", {"BEGIN TRANSACTION", "CREATE TABLE t1", "COMMIT TRANSACTION"});
  RecordingSink sink;
  auto r = execute_ddl_plan(sink, s, std::nullopt, plan_of("mssql", {create("t1")}, true), {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success);
  EXPECT_EQ(events(sink), (std::vector<std::string>{"start 1 create_table t1", "done 1 create_table t1"}));
  // The first 46 characters end inside the duration key, which keeps the measured time out of the
  // comparison.
  EXPECT_EQ(sc::write_apply_report(*r)->substr(0, 46), R"({"success":true,"mode":"transaction","duration)");
}

TEST(ApplyEngine, SqliteChecksForeignKeysBeforeCommitAndTurnsThemOnAgain) {
  auto plan = plan_of("sqlite", {stmt(1, "rebuild_table", "\"parent\"", "REBUILD")}, true);
  plan.pre_session = {"PRAGMA foreign_keys = OFF;"};
  for (bool violating : {false, true}) {
    // Both COMMIT and ROLLBACK are scripted to work, so the answer to the key check alone decides
    // which one is sent.
    auto s = session(EngineKind::Sqlite, "sqlite",
                     {"PRAGMA foreign_keys = OFF;", "BEGIN", "REBUILD", "COMMIT", "ROLLBACK", "PRAGMA foreign_keys = ON"});
    s.answer("PRAGMA foreign_key_check",
             violating ? result_of({"table", "rowid", "parent", "fkid"}, {{T("child"), I(1), T("parent"), I(0)}})
                       : result_of({"table"}, {}));
    RecordingSink sink;
    sc::ApplyOptions o;
    o.force_mode = true;
    o.mode = sc::ApplyMode::compensation;  // keys off: one transaction all the same
    auto r = execute_ddl_plan(sink, s, std::nullopt, plan, o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, sc::ApplyMode::transaction);
    EXPECT_EQ(r->success, !violating);
    // Foreign keys come back on after either ending; otherwise the connection would go on without
    // enforcing them.
    const std::vector<std::string> tail{violating ? "ROLLBACK" : "COMMIT", "PRAGMA foreign_keys = ON"};
    EXPECT_EQ(applied_sql(s, "sqlite"),
              (std::vector<std::string>{"PRAGMA foreign_keys = OFF;", "BEGIN", "REBUILD", "PRAGMA foreign_key_check",
                                        tail[0], tail[1]}));
    if (violating) {
      EXPECT_TRUE(r->error->rolled_back);
      EXPECT_NE(r->error->raw_message.find("child"), std::string::npos) << r->error->raw_message;
    }
  }
}

TEST(ApplyEngine, RefusalsAndErrorsBeforeTheAnnouncementEmitNothing) {
  {  // preflight refusal: a report, nothing run
    auto s = session(EngineKind::Postgres, "postgres", {}, {"public.t1"});
    RecordingSink sink;
    // Two findings at once: t1 already exists as public.t1 (PF001), and the drop of t9 is
    // destructive but not confirmed (PF003).
    auto plan = plan_of("postgres", {create("t1"), stmt(2, "drop_table", "t9", "DROP", {}, true)}, true);
    auto r = execute_ddl_plan(sink, s, std::nullopt, plan, {});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->success);
    EXPECT_EQ(r->error->object, "(preflight)");
    EXPECT_EQ(r->error->diagnostic_code, "PF001");
    // The findings are joined by " | ". Both searches must give the same position, so PF003
    // follows the first separator, and the first code is the one kept as the diagnostic code.
    EXPECT_EQ(r->error->raw_message.find(" | PF003: "), r->error->raw_message.find(" | "));
    EXPECT_EQ(r->error->friendly_message, r->error->raw_message);
    EXPECT_EQ(applied_sql(s, "postgres").size(), 0u);
    EXPECT_TRUE(sink.events.empty());
    // Preflight works without a lease, so a refused plan never takes one.
    EXPECT_EQ(s.leases, 0u);
  }
  {  // a session statement fails
    auto s = session(EngineKind::Postgres, "postgres", {});
    s.answer("SET x", DbError::query("nope"));
    RecordingSink sink;
    auto plan = plan_of("postgres", {create("t1")}, true);
    plan.pre_session = {"SET x", "SET y"};
    auto r = execute_ddl_plan(sink, s, std::nullopt, plan, {});
    // A failed session statement gives an error and no report, unlike a preflight refusal. SET y
    // and BEGIN are not sent, and since the starts are announced later, the sink stays empty.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Oturum ifadesi başarısız (SET x): " + DbError::query("nope").message());
    EXPECT_EQ(applied_sql(s, "postgres"), std::vector<std::string>{"SET x"});
    EXPECT_TRUE(sink.events.empty());
  }
  {  // the lease cannot be had
    auto s = session(EngineKind::Postgres, "postgres", {});
    s.lease_error = DbError::query("havuz dolu");
    RecordingSink sink;
    auto r = execute_ddl_plan(sink, s, std::nullopt, plan_of("postgres", {create("t1")}, true), {});
    ASSERT_FALSE(r);
    // The message of the pool is passed on unchanged, with no prefix.
    EXPECT_EQ(r.error(), DbError::query("havuz dolu").message());
  }
}

TEST(ApplyEngine, AnEmptyCompensatedPlanSucceedsWithoutEvents) {
  auto s = session(EngineKind::Sqlite, "sqlite", {"PRAGMA foreign_keys = ON"});
  RecordingSink sink;
  auto r = execute_ddl_plan(sink, s, std::nullopt, plan_of("sqlite", {}, false), {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success);
  // With default options the plan's own mark decides, and this plan is not marked for a
  // transaction.
  EXPECT_EQ(r->mode, sc::ApplyMode::compensation);
  EXPECT_TRUE(sink.events.empty());
}

TEST(ApplyEngine, SkippedAndDroppedConflictsAndTheRoundTrip) {
  auto s = session(EngineKind::Sqlite, "sqlite",
                   {"DROP TABLE IF EXISTS \"users\";", "CREATE TABLE \"users\"", "BEGIN", "COMMIT",
                    "PRAGMA foreign_keys = ON",
                    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"},
                   {"users"});
  s.answer("PRAGMA foreign_key_check", result_of({"table"}, {}));
  RecordingSink sink;
  sc::ApplyOptions o;
  // This choice lets the plan through preflight although users exists, and the added drop needs no
  // confirm_drop_name.
  o.conflict_resolution = sc::ConflictResolution::droprecreate;
  o.verify_round_trip = true;
  auto r = execute_ddl_plan(sink, s, std::nullopt, plan_of("sqlite", {create("\"users\"")}, true), o);
  ASSERT_TRUE(r) << r.error();
  // The drop put in front takes number 1 and moves the create to 2. It is listed under the parsed
  // name, without quotes, while the create keeps its object text.
  EXPECT_EQ(events(sink), (std::vector<std::string>{"start 1 drop_table users", "start 2 create_table \"users\"",
                                                    "done 1 drop_table users", "done 2 create_table \"users\""}));
  // Round-trip findings are only reported: the run stays a success even though the check below
  // misses the table.
  EXPECT_TRUE(r->success);
  // The listing answered no table: the created one is reported missing.
  EXPECT_EQ(r->verification,
            std::vector<std::string>{"Doğrulama: oluşturulan tablo katalogda görünmüyor: \"users\""});

  auto c = session(EngineKind::Sqlite, "sqlite", {}, {"users"});
  o.conflict_resolution = sc::ConflictResolution::cancel;
  RecordingSink none;
  // Cancel with a conflict is refused by the preflight first (PF001).
  r = execute_ddl_plan(none, c, std::nullopt, plan_of("sqlite", {create("users")}, true), o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error->diagnostic_code, "PF001");
}

}  // namespace
}  // namespace dv::schema_apply
