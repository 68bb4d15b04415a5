// A DDL plan applied to Firebird, whose DDL commits at once: a plan that
// asks for one transaction runs with compensation, and a failure undoes
// what had run, so the database holds what the report says.
#include <gtest/gtest.h>

#include "db/manager/manager.h"
#include "firebird_env.h"
#include "schema_apply/apply_engine.h"
#include "support/apply_events.h"

namespace dv::schema_apply {
namespace {

namespace sc = dv::schema_core;

// Runs a plan of three CREATE TABLE statements through execute_ddl_plan, the third of which must
// fail because its table already exists. It then checks the report, the progress lines and the
// server's catalogue against each other: two statements applied, both undone, neither table left.
TEST(FirebirdApply, AFailureUndoesTheCommittedStatementsInReverse) {
  DV_FIREBIRD_PROFILE(p);
  dv::db::DbManager manager;
  auto h = manager.connect(p);
  ASSERT_TRUE(h) << h.error().message();
  const std::string a = dv::test::fb_table("APPLY_A"), b = dv::test::fb_table("APPLY_B");
  // The undo text drops the table named by t. The third statement passes "BROKEN", which labels it
  // in the progress lines; it never succeeds, so its undo is not run.
  auto create = [](std::uint32_t seq, const std::string& t, std::string sql) {
    return sc::DdlStatement{.seq = seq, .kind = "create_table", .object = t, .sql = std::move(sql),
                            .undo_sql = "DROP TABLE " + t, .destructive = false};
  };
  // The second table refers to the first, so the undo order matters: Firebird refuses to drop a
  // table that another table's foreign key still needs.
  const sc::DdlPlan plan{.dialect = "firebird", .pre_session = {},
                         .statements = {create(1, a, "CREATE TABLE " + a + " (ID INTEGER NOT NULL PRIMARY KEY)"),
                                        create(2, b, "CREATE TABLE " + b + " (ID INTEGER REFERENCES " + a + " (ID))"),
                                        create(3, "BROKEN", "CREATE TABLE " + a + " (ID INTEGER)")},
                         .transactional = true, .warnings = {}};
  dv::test::RecordingSink sink;
  auto r = execute_ddl_plan(sink, manager, *h, std::nullopt, plan, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->mode, sc::ApplyMode::compensation);
  EXPECT_EQ(r->applied.size(), 2u);
  EXPECT_EQ(r->error->failed_seq, 3u);
  // The first two statements were already committed, so they are taken back by their undo
  // statements and not by a rollback.
  EXPECT_FALSE(r->error->rolled_back);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(r->undo_errors.empty()) << r->undo_errors.front();
  const auto lines = dv::test::progress_lines(sink);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[5], "fail 3 create_table BROKEN !");
  EXPECT_EQ(lines[6], "undo 0 undo_create_table " + b);
  EXPECT_EQ(lines[7], "undo 0 undo_create_table " + a);
  // The names were created unquoted and in capitals, which is how the catalogue stores them.
  auto left = manager.run_query(*h, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('" + a + "', '" +
                                        b + "')", std::nullopt);
  ASSERT_TRUE(left) << left.error().message();
  EXPECT_EQ(std::get<std::int64_t>(left->rows.at(0).at(0)), 0);
  (void)manager.disconnect(*h);
}

}  // namespace
}  // namespace dv::schema_apply
