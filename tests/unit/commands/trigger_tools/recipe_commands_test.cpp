// The recipe commands as the page calls them: the catalogue, the drift
// check, and applying a recipe (refusals, and a SQLite file's transaction).
#include <gtest/gtest.h>

#include <memory>

#include "schema_core/trigger_recipes/recipe.h"
#include "trigger_commands_fixture.h"

namespace {

using dv::shell::Json;
using dv::test::invoke;

// The catalogue is fixed data, so it is asked for without an application. One entry is compared in
// full, and another by key and flag to hold its place in the list.
TEST(ListTriggerRecipes, TheEightEntriesWithTheirKeysInOrder) {
  const auto r = invoke(nullptr, "list_trigger_recipes", Json::object());
  ASSERT_TRUE(r.ok) << r.body;
  const Json list = Json::parse(r.body);
  ASSERT_EQ(list.size(), 8u);
  // Comparing the dumped text also fixes the order of the keys, which a member by member
  // comparison would miss.
  EXPECT_EQ(list[1].dump(),
            R"({"key":"archive","title":"Silinenleri arşivle","requires_columns":true,"destructive":false,)"
            R"("note":"Arşiv tablosu oluşturur; AFTER DELETE ile kopyalar."})");
  EXPECT_EQ(list[5]["key"], "numbering");
  EXPECT_EQ(list[5]["requires_columns"], false);
}

TEST(TriggerRecipeDrift, ArgumentsAndTheReplysShape) {
  const auto missing = invoke(nullptr, "trigger_recipe_drift", Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error(),
            "invalid args `sql` for command `trigger_recipe_drift`: command trigger_recipe_drift missing required key sql");
  // The empty sql is present and therefore accepted, which moves the refusal on to columns, where
  // a number can't be read.
  const auto bad_columns = invoke(nullptr, "trigger_recipe_drift", {{"sql", ""}, {"columns", 3}});
  EXPECT_FALSE(bad_columns.ok);
  EXPECT_EQ(bad_columns.error().rfind("invalid args `columns` for command `trigger_recipe_drift`", 0), 0u);

  // A script without metadata isn't an error: the reply says so in its message, drifted is false,
  // and schemaDrifted is null because there was nothing to compare.
  const auto none = invoke(nullptr, "trigger_recipe_drift", {{"sql", "SELECT 1"}, {"columns", nullptr}});
  ASSERT_TRUE(none.ok) << none.body;
  EXPECT_EQ(none.body, R"({"metadata":null,"drifted":false,"schemaDrifted":null,"message":"Meta veri bulunamadı"})");

  // The preview's own script, unedited and then with one byte changed.
  const Json request = {{"kind", "outbox"}, {"table", "orders"}, {"columns", Json::array({Json::array({"id"})})}};
  // Taking the script from the preview gives it real metadata, so the check runs on what the
  // generator writes and not on a copy kept in the test.
  const auto preview = invoke(nullptr, "preview_trigger_recipe", {{"request", request}});
  ASSERT_TRUE(preview.ok) << preview.body;
  std::string script = Json::parse(preview.body)["script"];
  // Passing the columns the recipe was made with lets the schema be compared too, so schemaDrifted
  // is false here and not null.
  const auto same = invoke(nullptr, "trigger_recipe_drift", {{"sql", script}, {"columns", request["columns"]}});
  ASSERT_TRUE(same.ok) << same.body;
  const Json report = Json::parse(same.body);
  EXPECT_EQ(report["drifted"], false);
  EXPECT_EQ(report["schemaDrifted"], false);
  EXPECT_EQ(report["metadata"]["recipe"], "outbox");
  EXPECT_EQ(report["metadata"].size(), 5u);
  // Changes the last NULL to MULL, one byte and no change in length, which is enough to count as
  // an edit. The script has to contain NULL, since rfind would otherwise give no usable index.
  script[script.rfind("NULL")] = 'M';
  const auto edited = invoke(nullptr, "trigger_recipe_drift", {{"sql", script}});
  EXPECT_EQ(Json::parse(edited.body)["drifted"], true);
}

// The fixture supplies the application and manager used below, along with the helpers that open a
// SQLite session and count rows.
class ApplyTriggerRecipe : public dv::test::SqliteSessionTest {};

TEST_F(ApplyTriggerRecipe, TheGeneratorsRefusalComesBeforeTheSessionIsLookedAt) {
  // The handle is well formed but its session doesn't exist, so which error comes back shows how
  // far the command got.
  const Json nobody = {{"session_id", "nobody"}, {"connected_at_ms", 0}};
  const auto refused = invoke(&app_, "apply_trigger_recipe",
                              {{"handle", nobody},
                               {"database", "db"},
                               {"request", {{"kind", "timestamps"}, {"table", "orders"}, {"dialect", "mssql"}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error(), "MSSQL için tarifler set tabanlı şablonlarla üretilir; `mssql_template` kullanın.");

  // The same request without the mssql dialect passes the generator and then fails on the session,
  // which shows that the first refusal really came earlier.
  const auto unknown = invoke(&app_, "apply_trigger_recipe",
                              {{"handle", nobody}, {"database", "db"}, {"request", {{"kind", "timestamps"}, {"table", "orders"}}}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error(), "Oturum bulunamadı: nobody");

  // Reading the arguments comes before both: with request missing, neither the generator nor the
  // session is reached.
  const auto no_request = invoke(&app_, "apply_trigger_recipe", {{"handle", nobody}, {"database", "db"}});
  EXPECT_EQ(no_request.error(),
            "invalid args `request` for command `apply_trigger_recipe`: command apply_trigger_recipe missing required "
            "key request");
}

// SQLite runs the batch in one transaction: the MySQL trigger text fails and
// takes the columns added before it along.
TEST_F(ApplyTriggerRecipe, ASqliteFileKeepsNothingOfAFailedRecipe) {
  const Json handle = open_sqlite();
  dv::db::ConnectionHandle h;
  // The manager is called directly for the setup, which takes the typed handle; the session id is
  // the part copied over to it.
  h.session_id = handle["session_id"];
  ASSERT_TRUE(manager_->execute(h, "CREATE TABLE orders (id INTEGER PRIMARY KEY)", std::nullopt));
  // The request names no dialect. With support objects asked for, the batch adds columns before it
  // creates the trigger, so there is earlier work to be undone when the trigger fails.
  const auto r = invoke(&app_, "apply_trigger_recipe",
                        {{"handle", handle},
                         {"database", "main"},
                         {"request", {{"kind", "timestamps"}, {"table", "orders"}, {"create_support_objects", true}}}});
  EXPECT_FALSE(r.ok) << r.body;
  EXPECT_EQ(r.error().rfind("Sorgu çalıştırılamadı: ", 0), 0u) << r.error();
  EXPECT_EQ(count(handle, "SELECT COUNT(*) FROM pragma_table_info('orders')"), 1);
  // Counting triggers as well rules out that part of the batch stayed behind.
  EXPECT_EQ(count(handle, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
}

}  // namespace
