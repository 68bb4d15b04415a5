// The live diff over a scripted session: the catalogs of an Oracle MySQL
// and a SQL Server database as their servers answer them, a design edited
// from what was read, and the plan that leads there; and the refusals
// that come before any statement is sent.
#include "schema_live/live_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "rows.h"
#include "schema_core/migration/migration_plan.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/catalog_queries.h"
#include "schema_live/introspect.h"
#include "support/files.h"
#include "support/migration_text.h"
#include "support/scripted_catalogs.h"
#include "support/scripted_session.h"

namespace dv::schema_live {
namespace {

using namespace testing;
using dv::db::DbError;
using dv::db::EngineKind;
using dv::test::result_of;
using dv::test::ScriptedSession;
namespace sc = dv::schema_core;

// Both main paths run a scripted session through the live diff and read the resulting plan back
// from JSON. The golden test first introspects the catalogs, edits that very schema into a design
// and diffs it against the same session, so the plan holds only the edits. The second test covers
// how far a refused call gets before it fails and which dialect the plan takes. Designs cross the
// interface as JSON, and json_of expects serialisation to succeed since it dereferences the result
// unchecked.
std::string json_of(const sc::Schema& s) { return *sc::schema_to_json(s); }

// The dialect is both the expected result of introspection and part of the golden file name;
// script fills the session with that server's answers.
struct LiveCase {
  const char* dialect;
  EngineKind kind;
  void (*script)(ScriptedSession&);
  const char* database;
};

// Run with DV_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
TEST(LiveDiff, EditedDesignOfTheLiveSchemaGivesTheGoldenSteps) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  // The golden files are found from the source tree, so the test fails at once when the variable
  // is not set.
  ASSERT_NE(source, nullptr);
  for (const LiveCase& c : {LiveCase{"mysql", EngineKind::Mysql, dv::test::script_mysql_catalogs, "shop"},
                            LiveCase{"mssql", EngineKind::Mssql, dv::test::script_mssql_catalogs, "Sales"}}) {
    ScriptedSession s(c.kind);
    // Scripted once but read three times below: by the introspection and by both diffs. The
    // answers therefore have to stay available after use.
    c.script(s);
    auto live = introspect_live_schema(s, std::string(c.database), {});
    ASSERT_TRUE(live) << live.error();
    ASSERT_EQ(live->dialect, c.dialect);
    // Starting from what was read, and not from a handwritten schema, keeps differences of
    // spelling or defaults out of the plan.
    const sc::Schema design = dv::test::edited_catalog_design(*live);

    // The unedited design has nothing to do.
    auto same = diff_with_live_schema(s, std::string(c.database), json_of(*live), std::nullopt);
    ASSERT_TRUE(same) << same.error();
    auto none = sc::read_migration_plan_json(*same);
    ASSERT_TRUE(none) << none.error();
    // An empty plan proves that the live schema survives the trip through JSON and compares equal
    // to a fresh reading of itself.
    EXPECT_EQ(dv::test::plan_text(*none), "") << c.dialect;

    auto text = diff_with_live_schema(s, std::string(c.database), json_of(design), std::nullopt);
    ASSERT_TRUE(text) << text.error();
    auto plan = sc::read_migration_plan_json(*text);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->dialect, c.dialect);
    EXPECT_EQ(plan->from_name, c.database);
    const auto file = std::filesystem::path(source) / "tests/unit/schema_live/golden" /
                      ("live_diff_" + std::string(c.dialect) + ".txt");
    const std::string got = dv::test::plan_text(*plan);
    // Writing comes before the comparison, so an update run compares the text with what it has
    // just written.
    if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, got);
    EXPECT_EQ(got, dv::test::read_file(file)) << c.dialect;
    for (const auto& sent : s.sent()) EXPECT_EQ(sent.database, c.database) << sent.sql;
  }
}

TEST(LiveDiff, RefusalsAndTheDesignsOwnDialect) {
  sc::Schema design = sc::new_schema("d", "oracle");
  struct Refusal {
    const char* what;
    std::string schema_json;
    std::optional<std::string> scope_json;
    std::string error_start;
    bool sends;
  };
  // The first two fail while parsing, before the session is used. The third has a blank scope,
  // which counts as no scope, so it gets as far as reading the catalogs and only then fails on the
  // dialect.
  const std::vector<Refusal> refusals = {
      {"design not JSON", "{", std::nullopt, "Şema JSON hatası: ", false},
      {"scope not a scope", json_of(design), std::string("{\"tables\": 1}"), "Kapsam JSON hatası: ",
       false},
      {"a dialect no rules answer", json_of(design), std::string("  "), "Bilinmeyen dialect: oracle",
       true},
  };
  for (const Refusal& r : refusals) {
    ScriptedSession s(EngineKind::Mysql);
    dv::test::script_mysql_catalogs(s);
    auto got = diff_with_live_schema(s, std::string("shop"), r.schema_json, r.scope_json);
    ASSERT_FALSE(got) << r.what;
    // Only the start is compared, because the JSON errors go on with details of the parser.
    EXPECT_THAT(got.error(), ::testing::StartsWith(r.error_start)) << r.what;
    // sends tells whether statements are expected, so this checks both directions: none for a
    // parse error, some for the unknown dialect.
    EXPECT_EQ(s.sent().empty(), !r.sends) << r.what;
  }
  {
    ScriptedSession s(DbError::session_not_found("nope"));
    auto got = diff_with_live_schema(s, std::nullopt, json_of(design), std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Oturum bulunamadı: nope");
  }
  {
    // A MariaDB design read against Oracle MySQL's catalogs plans for
    // MariaDB; a scope reads only the tables it names.
    ScriptedSession s(EngineKind::Mysql);
    s.answer("SELECT VERSION() AS v", result_of({"v"}, {{T("8.0.36")}}));
    // Only the query texts scoped to "orders" get answers. They are the mysql ones, since 8.0.36
    // is the server's version, whatever the design says.
    for (const auto& q : build_introspection_queries("mysql", {"orders"})) s.answer(q.sql, dv::db::QueryResult{});
    // The diff also asks for the default collations, which are not among the five introspection
    // queries and so need their own answer.
    s.answer(std::string(kMysqlDefaultCollations), dv::db::QueryResult{});
    design.dialect = "mariadb";
    auto got = diff_with_live_schema(s, std::nullopt, json_of(design), std::string(R"({"tables":["orders"]})"));
    ASSERT_TRUE(got) << got.error();
    // The design's dialect wins over the one found on the server.
    EXPECT_EQ(sc::read_migration_plan_json(*got)->dialect, "mariadb");
  }
}

}  // namespace
}  // namespace dv::schema_live
