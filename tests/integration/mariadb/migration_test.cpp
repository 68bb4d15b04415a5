// Migration plans on MariaDB: a design edited from the live schema of a
// database with rows is diffed against it and applied; the rows stay and
// a second diff finds nothing to do; a plan that fails midway leaves
// nothing changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "db/cell_text.h"
#include "db/manager/manager.h"
#include "mariadb_env.h"
#include "support/design_builders.h"
#include "schema_live/manager_session.h"
#include "support/live_schema.h"
#include "support/migration_scenario.h"

namespace dv::schema_live {
namespace {

namespace sc = dv::schema_core;

class MariadbMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_MARIADB_PROFILE(p);
    auto h = manager_.connect(p);
    ASSERT_TRUE(h) << h.error().message();
    session_.emplace(manager_, *h);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Tests of the binary run side by side: each has a database of its own.
    db_ = "dv_migration_" + std::to_string(::getpid()) + "_" +
          std::to_string(std::hash<std::string>{}(test) % 1000000);
    exec("DROP DATABASE IF EXISTS `" + db_ + "`", std::nullopt);
    exec("CREATE DATABASE `" + db_ + "` CHARACTER SET utf8mb4", std::nullopt);
    dv::test::apply_schema_plan(dv::test::migration_fixture("mariadb"), *session_, db_);
    for (const auto& sql : dv::test::migration_fixture_rows()) exec(sql, db_);
  }
  void TearDown() override {
    if (session_) (void)session_->execute("DROP DATABASE IF EXISTS `" + db_ + "`", std::nullopt);
  }
  void exec(const std::string& sql, const std::optional<std::string>& db) {
    auto r = session_->execute(sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Applied, confirmed, and in the mode this server allows.
  void apply(const sc::MigrationPlan& plan) {
    const sc::ApplyReport report = dv::test::apply_confirmed(*session_, db_, plan);
    EXPECT_TRUE(report.success) << (report.error ? report.error->sql + ": " + report.error->raw_message : "");
    EXPECT_EQ(report.mode, sc::ApplyMode::compensation);
  }

  // Every table's SHOW CREATE TABLE and CHECKSUM TABLE.
  std::string tables_state() {
    std::string out;
    auto names = session_->run_query("SHOW TABLES", db_);
    EXPECT_TRUE(names) << names.error().message();
    if (!names) return out;
    for (const auto& row : names->rows) {
      const std::string t = "`" + std::get<std::string>(row[0]) + "`";
      for (const std::string& sql : {"SHOW CREATE TABLE " + t, "CHECKSUM TABLE " + t}) {
        auto r = session_->run_query(sql, db_);
        EXPECT_TRUE(r) << sql << ": " << r.error().message();
        if (!r) continue;
        for (const auto& cell : r->rows.at(0)) out += dv::db::cell_to_text(cell).value_or("NULL") + "\n";
      }
    }
    return out;
  }

  dv::db::DbManager manager_;
  std::optional<ManagerSession> session_;
  std::string db_;
};

TEST_F(MariadbMigration, EditedDesignAppliesKeepsTheRowsAndLeavesNothingToDo) {
  const std::vector<std::string> steps = {
      "rename_table `labels`", "rename_column `orders`.ref", "alter_column `orders`.ref", "alter_column `orders`.qty",
      "add_column `orders`", "drop_column `orders`.note", "drop_foreign_key `orders`.fk_orders_customer",
      "add_foreign_key `orders`.fk_orders_customer", "add_index `orders`.ix_orders_ref",
      "drop_index `orders`.ix_orders_code", "drop_check `orders`.ck_orders_qty", "comment_table `orders`",
      "drop_index `labels`.ix_tags_label"};
  dv::test::expect_migration_round(*session_, db_, steps, [&](const sc::MigrationPlan& plan) { apply(plan); });
}

// MariaDB undoes the steps that ran, last first.
TEST_F(MariadbMigration, APlanWhoseMiddleStepFailsLeavesTheDatabaseAsItWas) {
  dv::test::expect_failed_round(*session_, db_, [&](const sc::MigrationPlan& plan) {
    const sc::ApplyReport report = dv::test::apply_confirmed(*session_, db_, plan);
    EXPECT_EQ(report.mode, sc::ApplyMode::compensation);
    return report;
  });
}

// The parent renamed first, its child's key changed after: each undo runs
// while the renames before its step still stand, so the old key goes back
// onto the parent's new name, which the rename's own undo then takes back.
TEST_F(MariadbMigration, AFailureAfterAParentsRenameRestoresTheChildsKey) {
  const std::string rows = dv::test::kept_rows(*session_, db_, false);
  const sc::Schema live = dv::test::read_live_schema(*session_, db_);
  sc::Schema design = dv::test::migration_design(live);
  for (auto& t : design.tables) {
    if (t.name == "customers") t.name = "clients";
    t.comment.reset();  // a comment's step has no undo
    for (auto& k : t.foreign_keys) k.ref_table = k.ref_table == "customers" ? "clients" : k.ref_table;
  }
  const sc::MigrationPlan plan = dv::test::live_plan(*session_, db_, design);
  const std::vector<std::string> lines = dv::test::step_lines(plan);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "rename_table `clients`");
  std::uint32_t middle = 0;
  for (const sc::MigrationPlan& failing :
       {dv::test::with_failing_middle_step(plan, middle), dv::test::with_failing_last_step(plan)}) {
    const sc::ApplyReport report = dv::test::apply_confirmed(*session_, db_, failing);
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.error ? report.error->object : "", "nowhere");
    EXPECT_EQ(report.undo_errors, std::vector<std::string>{});
    EXPECT_EQ(dv::test::schema_shape(dv::test::read_live_schema(*session_, db_)), dv::test::schema_shape(live));
    EXPECT_EQ(dv::test::kept_rows(*session_, db_, false), rows);
  }
}

// The child sorts before its parent: the parent's rename still comes first,
// so the child's new key finds p2, and the undo after a failed last step
// puts the old key back while the parent is still p2.
TEST_F(MariadbMigration, APlanRenamingAParentItsChildSortsBeforeAppliesAndUndoes) {
  for (const bool column : {false, true}) {
    SCOPED_TRACE(column ? "parent and its key column renamed" : "parent renamed");
    dv::test::make_parent_and_child(*session_, db_);
    const std::string before = tables_state();
    const std::string rows = dv::test::parent_child_rows(*session_, db_, false, column);
    const sc::Schema design = dv::test::parent_renamed_design(dv::test::read_live_schema(*session_, db_), column);
    const sc::MigrationPlan plan = dv::test::live_plan(*session_, db_, design);
    ASSERT_FALSE(plan.steps.empty());
    EXPECT_EQ(dv::test::step_lines(plan).front(), "rename_table `p2`");

    const sc::ApplyReport failed = dv::test::apply_confirmed(*session_, db_, dv::test::with_failing_last_step(plan));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error ? failed.error->object : "", "nowhere");
    EXPECT_EQ(failed.undo_errors, std::vector<std::string>{});
    EXPECT_EQ(tables_state(), before);

    apply(plan);
    EXPECT_EQ(dv::test::parent_child_rows(*session_, db_, true, column), rows);
    EXPECT_EQ(dv::test::step_lines(dv::test::live_plan(*session_, db_, design)), std::vector<std::string>{});
  }
}

// The designer's road: the live schema read once, edited, applied, and
// compared again with the same design and no second read.
TEST_F(MariadbMigration, AnAppliedDesignComparedAgainHasNothingToDoWhateverItsColumnsCharacterSets) {
  struct Case {
    const char* what;
    const char* before;  // SQL run before the design is read
    std::function<void(sc::Table& orders)> edit;
    std::vector<std::string> steps;
    const char* collation;  // orders.phone's or orders.code's, as the server then holds it
  };
  const auto phone = [](std::optional<std::string> charset, std::optional<std::string> collation) {
    return [=](sc::Table& orders) {
      sc::Column c;
      c.name = "phone";
      c.data_type = "varchar(20)";
      c.nullable = true;
      c.charset = charset;
      c.collation = collation;
      orders.columns.push_back(c);
    };
  };
  const std::function<void(sc::Table&)> code_as = [](sc::Table& orders) {
    for (auto& c : orders.columns)
      if (c.name == "code") c.collation = "utf8mb4_bin";
  };
  const std::function<void(sc::Table&)> code_plain = [](sc::Table& orders) {
    for (auto& c : orders.columns)
      if (c.name == "code") c.charset = c.collation = std::nullopt;
  };
  const Case cases[] = {
      {"a column naming no character set added", "", phone(std::nullopt, std::nullopt), {"add_column `orders`"},
       "utf8mb4_general_ci"},
      {"a column naming only a collation added", "", phone(std::nullopt, "utf8mb4_bin"), {"add_column `orders`"},
       "utf8mb4_bin"},
      {"a column given another collation", "", code_as, {"alter_column `orders`.code"}, "utf8mb4_bin"},
      {"a latin1 column designed with none", "ALTER TABLE orders MODIFY code VARCHAR(20) CHARACTER SET latin1 NULL",
       code_plain, {"alter_column `orders`.code"}, "utf8mb4_general_ci"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    exec("ALTER TABLE orders DROP COLUMN IF EXISTS phone", db_);
    exec("ALTER TABLE orders MODIFY code VARCHAR(20) NULL", db_);
    if (*k.before) exec(k.before, db_);
    sc::Schema design = dv::test::read_live_schema(*session_, db_);
    for (auto& t : design.tables)
      if (t.name == "orders") k.edit(t);
    const sc::MigrationPlan plan = dv::test::live_plan(*session_, db_, design);
    ASSERT_EQ(dv::test::step_lines(plan), k.steps);
    apply(plan);
    const std::string column = k.steps[0].starts_with("add_") ? "phone" : "code";
    auto held = session_->run_query("SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
                                    " AND TABLE_NAME = 'orders' AND COLUMN_NAME = '" + column + "'", db_);
    ASSERT_TRUE(held) << held.error().message();
    ASSERT_EQ(held->rows.size(), 1u);
    EXPECT_EQ(dv::db::cell_to_text(held->rows[0][0]), k.collation);
    EXPECT_EQ(dv::test::step_lines(dv::test::live_plan(*session_, db_, design)), std::vector<std::string>{});
  }
}

// A table made from a design that leaves the server's defaults unsaid, or
// says them in other words, compared again with the same design: nothing
// to do.
TEST_F(MariadbMigration, ATableTheDesignerCreatedComparedAgainHasNothingToDo) {
  namespace b = dv::schema_core::testing;
  struct Case {
    const char* what;
    std::function<void(sc::Table&)> edit;
  };
  const auto name_column = [](std::optional<std::string> charset, std::optional<std::string> collation) {
    return [=](sc::Table& t) {
      t.columns[1].charset = charset;
      t.columns[1].collation = collation;
    };
  };
  const Case cases[] = {
      {"no options at all", [](sc::Table&) {}},
      {"a column naming only another character set", name_column("latin1", std::nullopt)},
      {"a column naming only the table's character set", name_column("utf8mb4", std::nullopt)},
      {"a column naming a character set and a collation", name_column("latin1", "latin1_bin")},
      {"a column naming only a collation", name_column(std::nullopt, "utf8mb4_bin")},
      {"a table naming only a character set",
       [](sc::Table& t) { t.charset = "latin1"; }},
      {"a table naming a character set and a collation",
       [](sc::Table& t) {
         t.charset = "latin1";
         t.collation = "latin1_bin";
       }},
      {"a table naming only a collation", [](sc::Table& t) { t.collation = "utf8mb4_bin"; }},
      {"the engine in lower case", [](sc::Table& t) { t.engine = "innodb"; }},
      {"another engine", [](sc::Table& t) { t.engine = "MyISAM"; }},
      {"a comment", [](sc::Table& t) { t.comment = "müşteri notları"; }},
      {"an empty comment", [](sc::Table& t) { t.comment = ""; }},
      {"an auto-increment start", [](sc::Table& t) { t.columns[0].identity_seed = 100; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    exec("DROP TABLE IF EXISTS notes", db_);
    sc::Schema design = dv::test::read_live_schema(*session_, db_);
    sc::Table notes = b::tbl("notes", {b::identity("id"), b::col("name", "string(40)", true)});
    k.edit(notes);
    design.tables.push_back(notes);
    const sc::MigrationPlan plan = dv::test::live_plan(*session_, db_, design);
    ASSERT_EQ(dv::test::step_lines(plan), std::vector<std::string>{"create_table `notes`"});
    apply(plan);
    EXPECT_EQ(dv::test::step_lines(dv::test::live_plan(*session_, db_, design)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dv::schema_live
