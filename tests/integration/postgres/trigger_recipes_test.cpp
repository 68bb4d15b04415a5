// A MySQL recipe applied on a PostgreSQL session: the statements go as they
// were generated, in one transaction, so the first failure leaves nothing.
#include <gtest/gtest.h>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "postgres_env.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace {

using dv::shell::Json;

// The recipe's statements are written for MySQL, so PostgreSQL is expected to reject them, and the
// test then looks for traces in the catalogue.
TEST(PostgresRecipes, TheFirstStatementFailsAndNothingStays) {
  DV_POSTGRES_PROFILE(p);
  p.id = "pg-recipes";
  auto manager = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app;
  app.manage(manager);
  auto h = manager->connect(p);
  ASSERT_TRUE(h) << h.error().message();
  // Clears what an earlier run may have left: an ASSERT that fails returns at once and skips the
  // cleanup at the end.
  ASSERT_TRUE(manager->execute(*h, "DROP TABLE IF EXISTS recipe_stamps", std::nullopt));
  ASSERT_TRUE(manager->execute(*h, "CREATE TABLE recipe_stamps (id INT PRIMARY KEY)", std::nullopt));

  dv::test::ReplyCapture capture;
  auto request = capture.request(
      "apply_trigger_recipe",
      {{"handle", Json::parse(dv::db::write_connection_handle(*h))},
       {"database", *p.database},
       {"request", {{"kind", "timestamps"}, {"table", "recipe_stamps"}, {"create_support_objects", true}}}});
  request.app = &app;
  dv::app::run_command(*dv::app::find_command("apply_trigger_recipe"), std::move(request));
  const auto settled = capture.wait(std::chrono::seconds(30));
  ASSERT_TRUE(settled);
  // The command itself settles normally; the failure travels in its reply.
  EXPECT_FALSE(settled->ok);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the text
  // after it free.
  EXPECT_EQ(settled->error().rfind("Sorgu çalıştırılamadı: ", 0), 0u) << settled->error();

  // The table was made with id alone, so 1 means no column was added; a recipe that left one
  // behind would give 2.
  auto columns = manager->run_query(
      *h, "SELECT COUNT(*) FROM information_schema.columns WHERE table_name = 'recipe_stamps'", std::nullopt);
  ASSERT_TRUE(columns) << columns.error().message();
  EXPECT_EQ(std::get<std::int64_t>(columns->rows.at(0).at(0)), 1);
  (void)manager->execute(*h, "DROP TABLE IF EXISTS recipe_stamps", std::nullopt);
  (void)manager->disconnect(*h);
}

}  // namespace
