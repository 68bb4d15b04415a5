// Migration plans on PostgreSQL: a design edited from the live schema of a
// database with rows is diffed against it and applied; the rows stay and
// a second diff finds nothing to do; a plan that fails midway leaves
// nothing changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include "db/manager/manager.h"
#include "postgres_env.h"
#include "schema_live/manager_session.h"
#include "support/live_schema.h"
#include "support/migration_scenario.h"

namespace dv::schema_live {
namespace {

namespace sc = dv::schema_core;

class PostgresMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_POSTGRES_PROFILE(p);
    profile_ = p;
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Tests of the binary run side by side: each has a database of its own.
    db_ = "dv_migration_" + std::to_string(::getpid()) + "_" +
          std::to_string(std::hash<std::string>{}(test) % 1000000);
    open();
    exec("DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)", std::nullopt);
    exec("CREATE DATABASE \"" + db_ + "\"", std::nullopt);
    dv::test::apply_schema_plan(dv::test::migration_fixture("postgres"), *session_, db_);
    for (const auto& sql : dv::test::migration_fixture_rows()) exec(sql, db_);
  }
  void TearDown() override {
    if (!session_) return;
    // The database's pool closes with the session, so it can go.
    (void)manager_.disconnect(handle_);
    open();
    (void)session_->execute("DROP DATABASE IF EXISTS \"" + db_ + "\"", std::nullopt);
  }
  void open() {
    auto h = manager_.connect(profile_);
    ASSERT_TRUE(h) << h.error().message();
    handle_ = *h;
    session_.emplace(manager_, handle_);
  }
  void exec(const std::string& sql, const std::optional<std::string>& db) {
    auto r = session_->execute(sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Applied, confirmed, and in the mode this server allows.
  void apply(const sc::MigrationPlan& plan) {
    const sc::ApplyReport report = dv::test::apply_confirmed(*session_, db_, plan);
    EXPECT_TRUE(report.success) << (report.error ? report.error->sql + ": " + report.error->raw_message : "");
    EXPECT_EQ(report.mode, sc::ApplyMode::transaction);
  }

  dv::db::DbManager manager_;
  dv::profiles::SessionConfig profile_;
  dv::db::ConnectionHandle handle_;
  std::optional<ManagerSession> session_;
  std::string db_;
};

TEST_F(PostgresMigration, EditedDesignAppliesKeepsTheRowsAndLeavesNothingToDo) {
  const std::vector<std::string> steps = {
      "rename_table \"public\".\"labels\"", "rename_column \"public\".\"orders\".ref", "alter_column \"public\".\"orders\".ref",
      "alter_column \"public\".\"orders\".qty", "add_column \"public\".\"orders\"",
      "drop_column \"public\".\"orders\".note", "drop_foreign_key \"public\".\"orders\".fk_orders_customer",
      "add_foreign_key \"public\".\"orders\".fk_orders_customer", "add_index \"public\".\"orders\".ix_orders_ref",
      "drop_index \"public\".\"orders\".ix_orders_code", "drop_check \"public\".\"orders\".ck_orders_qty",
      "comment_table \"public\".\"orders\"", "drop_index \"public\".\"labels\".ix_tags_label"};
  dv::test::expect_migration_round(*session_, db_, steps, [&](const sc::MigrationPlan& plan) { apply(plan); });
}

// PostgreSQL rolls the whole plan back.
TEST_F(PostgresMigration, APlanWhoseMiddleStepFailsLeavesTheDatabaseAsItWas) {
  dv::test::expect_failed_round(*session_, db_, [&](const sc::MigrationPlan& plan) {
    const sc::ApplyReport report = dv::test::apply_confirmed(*session_, db_, plan);
    EXPECT_EQ(report.mode, sc::ApplyMode::transaction);
    return report;
  });
}

// The child sorts before its parent: the parent's rename still comes first,
// so the child's new key finds p2; a failed last step rolls it all back.
TEST_F(PostgresMigration, APlanRenamingAParentItsChildSortsBeforeAppliesAndRollsBack) {
  for (const bool column : {false, true}) {
    SCOPED_TRACE(column ? "parent and its key column renamed" : "parent renamed");
    dv::test::make_parent_and_child(*session_, db_);
    const sc::Schema live = dv::test::read_live_schema(*session_, db_);
    const std::string rows = dv::test::parent_child_rows(*session_, db_, false, column);
    const sc::Schema design = dv::test::parent_renamed_design(live, column);
    const sc::MigrationPlan plan = dv::test::live_plan(*session_, db_, design);
    ASSERT_FALSE(plan.steps.empty());
    EXPECT_EQ(dv::test::step_lines(plan).front(), "rename_table \"public\".\"p2\"");

    const sc::ApplyReport failed = dv::test::apply_confirmed(*session_, db_, dv::test::with_failing_last_step(plan));
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.error && failed.error->rolled_back);
    EXPECT_EQ(dv::test::schema_shape(dv::test::read_live_schema(*session_, db_)), dv::test::schema_shape(live));
    EXPECT_EQ(dv::test::parent_child_rows(*session_, db_, false, column), rows);

    apply(plan);
    EXPECT_EQ(dv::test::parent_child_rows(*session_, db_, true, column), rows);
    EXPECT_EQ(dv::test::step_lines(dv::test::live_plan(*session_, db_, design)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dv::schema_live
