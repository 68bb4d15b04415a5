// Migration plans through the apply engine on scripted Oracle MySQL and SQL
// Server sessions: the plan of an edited design is applied as diffed, the
// statements recorded are the golden texts, and a destructive step waits
// for the user's confirmation.
#include "schema_apply/migration_apply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "schema_apply/plan_preflight.h"
#include "schema_core/migration/migration_plan.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/introspect.h"
#include "schema_live/live_diff.h"
#include "support/files.h"
#include "support/recording_engine.h"
#include "support/scripted_catalogs.h"

namespace dv::schema_apply {
namespace {

using dv::db::EngineKind;
using dv::test::result_of;
using dv::test::ScriptedSession;
namespace sc = dv::schema_core;

// Takes a design from catalog to applied migration on scripted sessions, once for MySQL and once
// for SQL Server. The live schema is read, edited and diffed into a plan, whose text then goes to
// apply_migration_plan twice: without a confirmation, which must be refused, and with the dropped
// column's name, which must succeed. The SQL sent by the second run is compared with a golden file
// for the dialect. The session keeps a single growing record, so positions in it separate the
// phases. A last test feeds in plan and option texts that cannot be parsed.
struct FakeCase {
  const char* dialect;
  EngineKind kind;
  void (*script)(ScriptedSession&);
  const char* database;
  const char* confirm;  // the dropped column, unquoted
  sc::ApplyMode mode;
};

// Run with DV_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(MigrationApply, EditedDesignAppliedThroughTheEngineSendsTheGoldenStatements) {
  // The golden files are found through this variable, so the test fails at once when it is not
  // set.
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const FakeCase& c :
       {FakeCase{"mysql", EngineKind::Mysql, dv::test::script_mysql_catalogs, "shop", "orders.note",
                 sc::ApplyMode::compensation},
        FakeCase{"mssql", EngineKind::Mssql, dv::test::script_mssql_catalogs, "Sales", "dbo.orders.note",
                 sc::ApplyMode::transaction}}) {
    ScriptedSession s(c.kind);
    c.script(s);
    const auto queries = preflight_queries(c.dialect);
    ASSERT_TRUE(queries);
    // Preflight finds no existing tables and a granted permission, which leaves the unconfirmed
    // drop as the reason for a refusal.
    s.answer(std::string(queries->tables), result_of({"n"}, {}));
    s.answer(std::string(queries->permissions), result_of({"c"}, {{dv::db::CellValue{std::int64_t{1}}}}));
    for (const char* words : {"BEGIN TRANSACTION", "COMMIT TRANSACTION"}) s.answer(words, dv::db::QueryResult{});

    const std::string db = c.database;
    auto live = dv::schema_live::introspect_live_schema(s, db, {});
    ASSERT_TRUE(live) << live.error();
    // The design is an edited copy of the schema just read, so the diff holds the edits and
    // nothing else.
    auto plan_json =
        dv::schema_live::diff_with_live_schema(s, db, *sc::schema_to_json(dv::test::edited_catalog_design(*live)), {});
    ASSERT_TRUE(plan_json) << plan_json.error();
    const auto plan = sc::read_migration_plan_json(*plan_json);
    ASSERT_TRUE(plan);
    // The step texts are known only after the diff, so their answers can be scripted no earlier
    // than here.
    for (const auto& step : plan->steps) s.answer(step.sql, dv::db::QueryResult{});

    // The diff quotes the dropped column's object: no name is supplied for
    // it, the preflight asks and nothing runs.
    const std::size_t read = s.sent().size();
    dv::test::RecordingSink sink;
    auto refused = apply_migration_plan(sink, s, db, *plan_json, std::nullopt);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_FALSE(refused->success) << c.dialect;
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->diagnostic_code, "PF003") << refused->error->raw_message;
    // Just the two preflight queries were added, so no step was sent.
    EXPECT_EQ(s.sent().size(), read + 2) << c.dialect;
    EXPECT_TRUE(sink.events.empty());

    // The name is given without quotes and, for SQL Server, with its schema: dbo.orders.note.
    auto report = apply_migration_plan(sink, s, db, *plan_json,
                                       std::string(R"({"confirm_drop_name":")") + c.confirm + "\"}");
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->success) << (report->error ? report->error->raw_message : "");
    EXPECT_EQ(report->mode, c.mode) << c.dialect;
    EXPECT_EQ(report->applied.size(), plan->steps.size());
    // The refused run left no events, so the shared sink holds those of this run alone.
    EXPECT_EQ(sink.events.size(), 2 * plan->steps.size());  // start and done of each

    std::string sent;
    // Starts after four preflight queries, two from the refused run and two from this one. What
    // follows is the apply itself, including any transaction words.
    for (std::size_t i = read + 4; i < s.sent().size(); ++i) {
      EXPECT_EQ(s.sent()[i].database, db) << s.sent()[i].sql;
      sent += s.sent()[i].sql + "\n";
    }
    const auto file = std::filesystem::path(source) / "tests/unit/schema_apply/golden" /
                      ("migration_" + std::string(c.dialect) + ".sql");
    // When rewriting, the file is written just before it is read, so the comparison then holds by
    // itself and the changed file has to be read by eye.
    if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, sent);
    EXPECT_EQ(sent, dv::test::read_file(file)) << c.dialect;
  }
}

TEST(MigrationApply, RefusedTextsRunNothing) {
  ScriptedSession s(EngineKind::Postgres);
  dv::test::RecordingSink sink;
  auto blank = apply_migration_plan(sink, s, std::nullopt, "  ", std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().starts_with("Migration planı JSON hatası: EOF")) << blank.error();
  // The plan text is valid here, so the error comes from the options, a lone bracket.
  auto options = apply_migration_plan(
      sink, s, std::nullopt,
      R"({"dialect":"postgres","from_name":"","to_name":"","steps":[],"destructive_count":0,"warnings":[]})", "[");
  ASSERT_FALSE(options);
  EXPECT_TRUE(options.error().starts_with("Apply seçenekleri JSON hatası: ")) << options.error();
  // Both texts are parsed before the first query, so not even preflight reaches the session.
  EXPECT_TRUE(s.sent().empty());
}

}  // namespace
}  // namespace dv::schema_apply
