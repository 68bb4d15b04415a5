// Migration plans on SQLite files through the manager: the live diff and
// the apply as the page calls them, on a fixture with rows; a plan that
// fails midway rolls back whole, and a rebuilt parent keeps its children.
#include <gtest/gtest.h>

#include "commands/schema_designer/migration_commands.h"
#include "core/json/writer.h"
#include "db/cell_text.h"
#include "db/manager/manager.h"
#include "schema_core/migration/migration_plan.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/manager_session.h"
#include "support/design_builders.h"
#include "support/live_schema.h"
#include "support/migration_scenario.h"
#include "support/migration_text.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace dv::schema_live {
namespace {

namespace sc = dv::schema_core;
using dv::shell::Json;

class SqliteMigrationLive : public ::testing::Test {
 protected:
  void SetUp() override {
    dv::profiles::SessionConfig p;
    p.name = "test";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = (dir_.path() / "shop.db").string();
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
    session_.emplace(*manager_, handle_);
    dv::test::apply_schema_plan(dv::test::migration_fixture("sqlite"), *session_, std::nullopt);
    for (const auto& sql : dv::test::migration_fixture_rows()) {
      auto r = session_->execute(sql, std::nullopt);
      ASSERT_TRUE(r) << sql << ": " << r.error().message();
    }
  }

  void exec(const std::string& sql) {
    auto r = session_->execute(sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  std::string rows(const std::string& sql) {
    auto r = session_->run_query(sql, std::nullopt);
    EXPECT_TRUE(r) << sql;
    std::string out;
    if (r)
      for (const auto& row : r->rows) out += dv::db::cell_to_text(row.at(0)).value_or("NULL") + "\n";
    return out;
  }

  dv::test::TempDir dir_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::db::ConnectionHandle handle_;
  std::optional<ManagerSession> session_;
};

TEST_F(SqliteMigrationLive, DiffCommandAsThePageCallsIt) {
  dv::test::TestApp app;
  app.manage(manager_);
  const Json handle = Json::parse(dv::json::write(handle_).dump());
  const sc::Schema design = dv::test::migration_design(dv::test::read_live_schema(*session_, std::nullopt));
  const auto call = [&](Json args) {
    return dv::test::call_with_app(app, dv::commands::handle_diff_schema_with_live, "diff_schema_with_live",
                                   std::move(args));
  };

  auto reply = call({{"handle", handle}, {"schemaJson", *sc::schema_to_json(design)}, {"scopeJson", " "}});
  ASSERT_TRUE(reply.ok) << reply.body;
  // The plan travels as one JSON string.
  auto plan = sc::read_migration_plan_json(Json::parse(reply.body).get<std::string>());
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->dialect, "sqlite");
  EXPECT_EQ(plan->pre_session, std::vector<std::string>{"PRAGMA foreign_keys = OFF;"});
  EXPECT_EQ(dv::test::step_lines(*plan),
            (std::vector<std::string>{"rename_table \"labels\"", "rebuild_table \"orders\"", "rebuild_table \"orders\"",
                                      "rebuild_table \"orders\"", "rebuild_table \"orders\"",
                                      "add_index \"orders\".ix_orders_customer", "add_index \"orders\".ix_orders_ref",
                                      "drop_index \"labels\".ix_tags_label"}));

  // Only the tables the scope names are read: the others are new.
  auto scoped = call({{"handle", handle}, {"database", nullptr}, {"schemaJson", *sc::schema_to_json(design)},
                      {"scopeJson", R"({"tables":["customers"]})"}});
  ASSERT_TRUE(scoped.ok) << scoped.body;
  EXPECT_EQ(sc::read_migration_plan_json(Json::parse(scoped.body).get<std::string>())->steps.front().kind,
            sc::StepKind::CreateTable);

  EXPECT_TRUE(call({{"handle", handle}, {"schemaJson", "[1"}}).error().starts_with("Şema JSON hatası: "));
  EXPECT_EQ(call({{"handle", {{"session_id", "nobody"}, {"connected_at_ms", 0}}},
                  {"schemaJson", *sc::schema_to_json(design)}})
                .error(),
            "Oturum bulunamadı: nobody");
  EXPECT_FALSE(call({{"handle", handle}}).ok);
}

// The page's apply: the plan comes back as the diff sent it, its events
// reach the page, and the design then has nothing left to do.
TEST_F(SqliteMigrationLive, EditedDesignAppliesKeepsTheRowsAndLeavesNothingToDo) {
  dv::test::TestApp app;
  app.manage(manager_);
  const Json handle = Json::parse(dv::json::write(handle_).dump());
  const std::vector<std::string> steps = {
      "rename_table \"labels\"", "rebuild_table \"orders\"", "rebuild_table \"orders\"", "rebuild_table \"orders\"",
      "rebuild_table \"orders\"", "add_index \"orders\".ix_orders_customer", "add_index \"orders\".ix_orders_ref",
      "drop_index \"labels\".ix_tags_label"};
  dv::test::expect_migration_round(*session_, std::nullopt, steps, [&](const sc::MigrationPlan& plan) {
    const auto call = [&](Json options) {
      Json args = {{"handle", handle}, {"migrationJson", *sc::migration_plan_to_json(plan)}};
      if (!options.is_null()) args["optionsJson"] = options.dump();
      return dv::test::call_with_app(app, dv::commands::handle_apply_migration_plan, "apply_migration_plan",
                                     std::move(args), std::chrono::seconds(30));
    };
    // A rebuild is no destructive step (its copy keeps the rows): nothing
    // to confirm.
    EXPECT_EQ(plan.destructive_count, 0u);
    auto reply = call(nullptr);
    ASSERT_TRUE(reply.ok) << reply.body;
    const Json report = Json::parse(reply.body);
    EXPECT_TRUE(report["success"].get<bool>()) << reply.body;
    EXPECT_EQ(report["mode"], "transaction");
    EXPECT_EQ(app.events().size(), 2 * plan.steps.size());
    for (const auto& e : app.events()) EXPECT_EQ(e.name, "schema-apply-progress");
  });
  EXPECT_EQ(rows("PRAGMA foreign_keys"), "1\n");
  EXPECT_EQ(rows("SELECT count(*) FROM pragma_foreign_key_check"), "0\n");
  auto blank = dv::test::call_with_app(app, dv::commands::handle_apply_migration_plan, "apply_migration_plan",
                                       {{"handle", handle}, {"migrationJson", " "}});
  EXPECT_TRUE(blank.error().starts_with("Migration planı JSON hatası: ")) << blank.body;
}

TEST_F(SqliteMigrationLive, APlanWhoseMiddleStepFailsRollsBackWhole) {
  dv::test::expect_failed_round(*session_, std::nullopt, [&](const sc::MigrationPlan& plan) {
    const sc::ApplyReport report = dv::test::apply_confirmed(*session_, std::nullopt, plan);
    EXPECT_EQ(report.mode, sc::ApplyMode::transaction);
    return report;
  });
  EXPECT_EQ(rows("PRAGMA foreign_keys"), "1\n");
}

// A parent rebuilt by the plan keeps the rows of its cascading and its plain
// child, and the keys are checked clean and on afterwards.
TEST_F(SqliteMigrationLive, RebuiltParentKeepsItsChildrensRows) {
  using namespace dv::schema_core::testing;
  sc::Table parent = tbl("parent", {col("id", "int64"), col("code", "varchar(10)")});
  sc::Table cascading = tbl("kids", {col("id", "int64"), col("parent_id", "int64", true)});
  cascading.foreign_keys = {fk("f1", {"parent_id"}, "parent", {"id"}, "CASCADE")};
  sc::Table plain = tbl("notes", {col("id", "int64"), col("parent_id", "int64", true)});
  plain.foreign_keys = {fk("f2", {"parent_id"}, "parent", {"id"}, "NO ACTION")};
  dv::test::apply_schema_plan(design("sqlite", {parent, cascading, plain}), *session_, std::nullopt);
  exec("INSERT INTO parent VALUES (1, 'a'), (2, 'b')");
  exec("INSERT INTO kids VALUES (1, 1), (2, 2)");
  exec("INSERT INTO notes VALUES (1, 1)");

  sc::Schema designed = dv::test::read_live_schema(*session_, std::nullopt);
  for (auto& t : designed.tables) {
    if (t.name != "parent") continue;
    for (auto& c : t.columns) {
      if (c.name != "code") continue;
      c.data_type = "varchar(40)";
      c.name = "label";  // renamed by id: its rows move along
    }
    t.columns.push_back(col("twice", "int64", true));
    t.columns.back().id.clear();
    t.columns.back().generated_expression = "id * 2";
  }
  const sc::MigrationPlan plan = dv::test::live_plan(*session_, std::nullopt, designed);
  ASSERT_FALSE(plan.steps.empty());
  EXPECT_EQ(plan.steps.front().kind, sc::StepKind::RebuildTable);
  const sc::ApplyReport report = dv::test::apply_confirmed(*session_, std::nullopt, plan);
  EXPECT_TRUE(report.success) << (report.error ? report.error->raw_message : "");

  EXPECT_EQ(rows("SELECT count(*) FROM kids") + rows("SELECT count(*) FROM notes"), "2\n1\n");
  EXPECT_EQ(rows("SELECT id || ':' || label || ':' || twice FROM parent ORDER BY id"), "1:a:2\n2:b:4\n");
  EXPECT_EQ(rows("SELECT count(*) FROM pragma_foreign_key_check"), "0\n");
  EXPECT_EQ(rows("PRAGMA foreign_keys"), "1\n");
  exec("DELETE FROM parent WHERE id = 2");
  EXPECT_EQ(rows("SELECT count(*) FROM kids"), "1\n");
  // The new column was designed int64, which SQLite reads back as int32:
  // both are INTEGER, so nothing is left to do.
  EXPECT_EQ(dv::test::plan_text(dv::test::live_plan(*session_, std::nullopt, designed)), "");
}

// A STRICT table is written with the types it accepts (TEXT for
// varchar(20), ANY for a decimal) and read back so: its design has nothing
// left to do.
TEST_F(SqliteMigrationLive, AStrictTableLeavesNothingToDo) {
  using namespace dv::schema_core::testing;
  sc::Table t = tbl("strict_items", {col("id", "int64"), col("code", "varchar(20)"), col("price", "decimal(10,2)", true)});
  t.strict = true;
  dv::test::apply_schema_plan(design("sqlite", {t}), *session_, std::nullopt);
  exec("INSERT INTO strict_items VALUES (1, 'a', '1.50')");
  sc::Schema designed = dv::test::read_live_schema(*session_, std::nullopt);
  for (auto& live : designed.tables)
    if (live.name == t.name) {
      ASSERT_TRUE(live.strict);
      for (auto& c : live.columns)
        for (const auto& d : t.columns)
          if (c.name == d.name) c.data_type = d.data_type;
    }
  EXPECT_EQ(dv::test::plan_text(dv::test::live_plan(*session_, std::nullopt, designed)), "");
}

}  // namespace
}  // namespace dv::schema_live
