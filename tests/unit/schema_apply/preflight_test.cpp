// The preflight over a scripted session: which catalog queries it sends,
// what it makes of their answers, and the issues in their order.
#include "schema_apply/plan_preflight.h"

#include <gtest/gtest.h>

#include "plan_cases.h"
#include "support/scripted_session.h"

namespace dv::schema_apply {
namespace {

using namespace testing;
using dv::db::DbError;
using dv::db::EngineKind;
using dv::test::result_of;
using dv::test::ScriptedSession;
namespace sc = dv::schema_core;

// A session whose "tables" query lists EXISTING and whose probe answers PROBE.
ScriptedSession catalog(std::string_view dialect, EngineKind kind, std::vector<std::string> existing,
                        std::vector<dv::db::Row> probe = {{I(1)}}) {
  // The session answers by query text, so both answers are stored under the very texts that
  // preflight_queries gives out for this dialect.
  ScriptedSession s(kind);
  // The result is read without a check, so the dialect must be one that has queries; a name such
  // as "none" may not be passed here.
  const auto q = preflight_queries(dialect);
  std::vector<dv::db::Row> rows;
  // Each existing name becomes a row with one text cell, spelled as given. An empty list gives a
  // result with no rows, which is still an answer and not a failure.
  for (auto& e : existing) rows.push_back({T(std::move(e))});
  s.answer(std::string(q->tables), result_of({"name"}, std::move(rows)));
  s.answer(std::string(q->permissions), result_of({"can_create_table"}, std::move(probe)));
  return s;
}

// Reduces the issues to texts such as "error PF001" and keeps their order, so that one comparison
// checks severity, code and position at once. The messages are left to separate checks.
std::vector<std::string> codes(const DdlPreflightReport& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back(i.severity + " " + i.code);
  return out;
}

TEST(Preflight, ProbesCountGlobalGrantsOnMysqlAndTheCurrentSchemaOnPostgres) {
  EXPECT_EQ(preflight_queries("mariadb")->permissions,
            "SELECT (SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE PRIVILEGE_TYPE = 'CREATE') + "
            "(SELECT COUNT(*) FROM information_schema.SCHEMA_PRIVILEGES WHERE TABLE_SCHEMA = DATABASE() AND "
            "PRIVILEGE_TYPE = 'CREATE')");
  EXPECT_EQ(preflight_queries("mysql")->permissions, preflight_queries("mariadb")->permissions);
  EXPECT_EQ(preflight_queries("postgres")->permissions,
            "SELECT has_schema_privilege(current_schema(), 'CREATE') AS can_create_table");
  // Dialect names are looked up by exact case: "postgres" has queries, "Postgres" has none.
  for (const char* other : {"oracle", "Postgres", "MySQL", ""}) EXPECT_FALSE(preflight_queries(other)) << other;
}

TEST(Preflight, AnUnknownDialectRunsNoQueryYetStillChecksThePlan) {
  // The session lookup itself would fail: nothing may reach it.
  ScriptedSession s(DbError::session_not_found("gone"));
  // Each part of this plan is there to raise one issue: the destructive drop without a typed name
  // gives PF003, the missing transaction support gives Y010, and the plan's own warning comes back
  // as PLAN. The capital in "Postgres" makes the dialect unknown.
  auto plan = plan_of("Postgres", {create("users"), stmt(0, "drop_table", "old", "DROP TABLE old", {}, true)}, false,
                      {"uyarı"});
  auto r = preflight_apply(s, plan, {}, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(s.sent().empty());
  EXPECT_TRUE(r->conflicts.empty());
  EXPECT_EQ(codes(*r), (std::vector<std::string>{"error PF003", "warning Y010", "info PLAN"}));
  EXPECT_TRUE(r->requires_drop_confirmation);
  // One issue of severity error is enough to block the apply; the warning and the info beside it
  // would not.
  EXPECT_FALSE(r->can_apply);
  EXPECT_EQ(r->statement_count, 2u);
}

// Each case lists what the catalog holds, what the plan creates, and the names expected back.
// Quotes are taken off before the comparison and case is ignored, but the reported name keeps the
// plan's spelling: [dbo].[Orders] meets dbo.orders and is reported as dbo.Orders.
TEST(Preflight, ConflictsMatchWholeNamesLastPartsAndQualifiedTails) {
  struct Case {
    const char* dialect;
    EngineKind kind;
    std::vector<std::string> existing;
    std::vector<std::string> objects;
    std::vector<std::string> conflicts;
  };
  // An unqualified "users" meets public.users by its last part, and shop.users meets a bare users
  // by its tail. "Users" and "users" in one plan give a single conflict in the first spelling.
  // Lowering is not folding: "İl" becomes an i with a combining dot, which is not "il", and
  // "STRASSE" does not become "straße".
  const std::vector<Case> cases = {
      {"postgres", EngineKind::Postgres, {"public.users"}, {"\"users\""}, {"users"}},
      {"mssql", EngineKind::Mssql, {"dbo.orders"}, {"[dbo].[Orders]"}, {"dbo.Orders"}},
      {"mysql", EngineKind::Mysql, {"users"}, {"`shop`.`users`"}, {"shop.users"}},
      {"mysql", EngineKind::Mysql, {"users"}, {"Users", "users", "orders"}, {"Users"}},
      {"postgres", EngineKind::Postgres, {"public.İl"}, {"\"il\""}, {}},
      {"sqlite", EngineKind::Sqlite, {"Straße"}, {"\"STRASSE\"", "\"straße\""}, {"straße"}},
  };
  for (const auto& c : cases) {
    auto s = catalog(c.dialect, c.kind, c.existing);
    std::vector<sc::DdlStatement> statements;
    for (const auto& o : c.objects) statements.push_back(create(o));
    statements.push_back(stmt(0, "create_index", c.objects.front() + ".ix", "CREATE INDEX"));  // never a conflict
    // The database name is passed along so that the loop below can check that each query was sent
    // to it.
    auto r = preflight_apply(s, plan_of(c.dialect, statements, true), {}, std::string("shop"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->conflicts, c.conflicts) << c.objects.front();
    for (const auto& sent : s.sent()) EXPECT_EQ(sent.database, "shop");
  }
}

// The same two conflicts are judged under each resolution. Cancel makes them an error, skip a
// warning with the same code, and drop-and-recreate a warning with a code of its own.
TEST(Preflight, ConflictResolutionDecidesTheIssue) {
  const std::vector<std::pair<sc::ConflictResolution, std::string>> cases = {
      {sc::ConflictResolution::cancel, "error PF001"},
      {sc::ConflictResolution::skip, "warning PF001"},
      {sc::ConflictResolution::droprecreate, "warning PF002"}};
  for (const auto& [resolution, code] : cases) {
    auto s = catalog("postgres", EngineKind::Postgres, {"public.users", "public.orders"});
    sc::ApplyOptions o;
    o.conflict_resolution = resolution;
    auto r = preflight_apply(s, plan_of("postgres", {create("users"), create("orders")}, true), o, std::nullopt);
    ASSERT_TRUE(r);
    // Two conflicting tables still give one issue; the message lists both names, joined by a comma
    // and a space.
    EXPECT_EQ(codes(*r), std::vector<std::string>{code});
    EXPECT_NE(r->issues[0].message.find("users, orders"), std::string::npos) << r->issues[0].message;
    EXPECT_EQ(r->can_apply, resolution != sc::ConflictResolution::cancel);
  }
}

// The user confirms by typing the list of destructive objects that the message shows. The test
// checks what counts as the same list and what the message asks for.
TEST(Preflight, DestructiveObjectsAreConfirmedByTheirDistinctList) {
  struct Case {
    std::vector<std::string> objects;
    std::optional<std::string> typed;
    bool confirmed;
    std::string listed;
  };
  // The typed text is trimmed and compared without case against the distinct names joined by ", ".
  // For a, B, A the list is "a, B", since A repeats a, and "A, b" confirms it. A part of the list
  // is not enough, and "a,B" fails because the space after the comma counts.
  const std::vector<Case> cases = {
      {{"Orders"}, std::nullopt, false, "Orders"},
      {{"Orders"}, "  orders \t", true, "Orders"},
      {{"Orders"}, "", false, "Orders"},
      {{"Orders"}, "order", false, "Orders"},
      {{"`orders`", "ORDERS"}, "orders", true, "orders"},
      {{"a", "B", "A"}, "A, b", true, "a, B"},
      {{"a", "B"}, "a", false, "a, B"},
      {{"a", "B"}, "B", false, "a, B"},
      {{"a", "B"}, "a,B", false, "a, B"},
  };
  for (const auto& c : cases) {
    ScriptedSession s(EngineKind::Sqlite);
    std::vector<sc::DdlStatement> statements;
    for (const auto& o : c.objects) statements.push_back(stmt(0, "drop_table", o, "DROP TABLE x", {}, true));
    sc::ApplyOptions o;
    o.confirm_drop_name = c.typed;
    // The dialect "none" has no catalog queries, so the session needs no scripted answers and the
    // drop check is seen alone.
    auto r = preflight_apply(s, plan_of("none", statements, true), o, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->requires_drop_confirmation, !c.confirmed) << c.typed.value_or("<absent>");
    // The report keeps repeated objects that the message leaves out: for a, B, A it holds three
    // entries while the message names two.
    EXPECT_EQ(r->destructive_objects.size(), c.objects.size());
    if (!c.confirmed) {
      // The plan is transactional and has no warnings, so the confirmation issue is the first one.
      EXPECT_EQ(r->issues.at(0).message, "Yıkıcı işlem onayı gerekli. Onay için şu adı aynen yazın: " + c.listed);
    }
  }
}

// Each case is the row set of the probe and the right read from it. The right is refused for a
// zero, a false, or a text that is not a yes, the empty text included. NULL, fractional and binary
// cells count as granted, and a missing row or cell leaves the right unknown.
TEST(Preflight, ProbeCellsGiveTheCreateRight) {
  const std::vector<std::pair<std::vector<dv::db::Row>, CreateRight>> cases = {
      {{{I(0)}}, CreateRight::refused},       {{{I(2)}}, CreateRight::granted},
      {{{B(false)}}, CreateRight::refused},   {{{B(true)}}, CreateRight::granted},
      {{{T("YES")}}, CreateRight::granted},   {{{T("t")}}, CreateRight::granted},
      {{{T("no")}}, CreateRight::refused},    {{{T("")}}, CreateRight::refused},
      {{{N}}, CreateRight::granted},          {{{CellValue{1.5}}}, CreateRight::granted},
      {{{CellValue{dv::db::Bytes{}}}}, CreateRight::granted},
      {{}, CreateRight::unknown},             {{{}}, CreateRight::unknown},
  };
  for (const auto& [rows, right] : cases) {
    EXPECT_EQ(read_create_right(result_of({"c"}, rows)), right);
    // The same rows then pass through the whole preflight, which shows that an unknown right does
    // not block the apply; a refused one does.
    auto s = catalog("mysql", EngineKind::Mysql, {}, rows);
    // The warning "w" makes sure there is a PLAN issue, so the last position tells whether PF004
    // was added behind it.
    auto r = preflight_apply(s, plan_of("mysql", {create("t")}, false, {"w"}), {}, std::nullopt);
    ASSERT_TRUE(r);
    // PF004 comes after every other issue, PLAN included.
    const bool refused = right == CreateRight::refused;
    EXPECT_EQ(r->issues.back().code, refused ? "PF004" : "PLAN");
    EXPECT_EQ(r->can_apply, !refused);
  }
}

TEST(Preflight, ForcedModeAndY010) {
  ScriptedSession s(EngineKind::Sqlite);
  auto plan = plan_of("none", {create("t")}, false);
  // Forcing keeps the mode from the options, transaction by default, although the plan says it is
  // not transactional. It also leaves out the Y010 warning.
  sc::ApplyOptions forced;
  forced.force_mode = true;
  auto r = preflight_apply(s, plan, forced, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode, sc::ApplyMode::transaction);
  EXPECT_TRUE(r->issues.empty());
  // Without force the same plan falls back to compensation. Y010 reports this as a warning, so the
  // apply stays possible.
  r = preflight_apply(s, plan, {}, std::nullopt);
  EXPECT_EQ(r->mode, sc::ApplyMode::compensation);
  EXPECT_EQ(codes(*r), std::vector<std::string>{"warning Y010"});
  EXPECT_TRUE(r->can_apply);
}

// A failed catalog query is returned as an error of the whole preflight, not as an issue in a
// report. The error text names the query that failed, so both queries are tried in turn.
TEST(Preflight, AFailedCatalogQueryFailsThePreflight) {
  ScriptedSession s(EngineKind::Postgres);
  s.answer(std::string(preflight_queries("postgres")->tables), DbError::query("boom"));
  auto r = preflight_apply(s, plan_of("postgres", {}, true), {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Preflight katalog sorgusu 'tables' başarısız: " + DbError::query("boom").message());
  EXPECT_EQ(s.sent().size(), 1u);  // the probe is not sent

  // Here the tables query succeeds with no rows and the probe has no scripted answer, so the
  // failure moves to the second query. Only the start of the text is compared, because the rest is
  // the session's own message.
  ScriptedSession p(EngineKind::Postgres);
  p.answer(std::string(preflight_queries("postgres")->tables), result_of({"n"}, {}));
  r = preflight_apply(p, plan_of("postgres", {}, true), {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Preflight katalog sorgusu 'permissions' başarısız: ", 0), 0u) << r.error();
}

TEST(Preflight, ReportTextKeepsItsKeyOrder) {
  auto s = catalog("postgres", EngineKind::Postgres, {"public.users"});
  // The drop's object is quoted here so that the report can show it bare, as old.
  auto plan = plan_of("postgres", {create("users"), stmt(0, "drop_table", "\"old\"", "DROP", {}, true)}, true);
  auto r = preflight_apply(s, plan, {}, std::nullopt);
  ASSERT_TRUE(r);
  // Both issues are errors, an unresolved conflict and an unconfirmed drop, so each gives a line.
  EXPECT_EQ(preflight_error_lines(r->issues).size(), 2u);
  // The whole text is compared, so a key that moves, a changed message or added white space fails
  // the test. The raw string pieces are joined without any separator.
  EXPECT_EQ(*write_preflight_report(*r),
            R"({"dialect":"postgres","mode":"transaction","transactional":true,"conflicts":["users"],)"
            R"("destructive_objects":["old"],"requires_drop_confirmation":true,"issues":[)"
            R"({"severity":"error","code":"PF001","message":"Hedefte aynı adlı nesne(ler) var: users. Atla / İptal / )"
            R"(Sil-ve-yeniden-oluştur seçin."},{"severity":"error","code":"PF003","message":"Yıkıcı işlem onayı )"
            R"(gerekli. Onay için şu adı aynen yazın: old"}],"statement_count":2,"can_apply":false})");
}

}  // namespace
}  // namespace dv::schema_apply
