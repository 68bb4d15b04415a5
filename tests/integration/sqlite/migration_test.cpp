// Migration plans on SQLite files through the manager: the live diff as the
// page calls it, on a fixture with rows.
#include <gtest/gtest.h>

#include "commands/schema_designer/migration_commands.h"
#include "core/json/writer.h"
#include "db/manager/manager.h"
#include "schema_core/migration/plan.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/manager_session.h"
#include "support/live_schema.h"
#include "support/migration_scenario.h"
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
            (std::vector<std::string>{"rebuild_table \"orders\"", "rebuild_table \"orders\"", "rebuild_table \"orders\"",
                                      "rebuild_table \"orders\"", "add_index \"orders\".ix_orders_customer",
                                      "add_index \"orders\".ix_orders_ref", "rename_table \"labels\"",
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

}  // namespace
}  // namespace dv::schema_live
