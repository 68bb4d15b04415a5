// Views, routines and databases through the dispatcher on the real
// PostgreSQL: previews run back through their create commands and read
// back, names holding a double quote, OUT parameters, OR REPLACE.
#include <gtest/gtest.h>

#include "support/command_session.h"
#include "support/test_servers.h"

namespace {

using dv::shell::Json;

// Each test names its leftovers in cleanup_ before it creates anything, so they are dropped even
// when an assertion ends the test early. handle_json_ is the connect reply as the commands take
// it; handle_ carries the same session id for direct calls on the manager.
class PostgresObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_POSTGRES_HOST");
    DV_SERVER_VALUE(port, "DV_POSTGRES_PORT");
    DV_SERVER_VALUE(user, "DV_POSTGRES_USER");
    DV_SERVER_VALUE(password, "DV_POSTGRES_PASSWORD");
    DV_SERVER_VALUE(database, "DV_POSTGRES_DATABASE");
    database_ = database;
    handle_json_ = cmd_.connect({{"id", "dv_pg_objects"}, {"name", "test"}, {"db_type", "postgres"}, {"host", host},
                                 {"port", std::stoi(port)}, {"user", user}, {"password", password},
                                 {"database", database}, {"timeout", 5}});
    handle_.session_id = handle_json_["session_id"];
  }
  void TearDown() override {
    // The results are dropped on purpose: after a test that ran to its end the objects are gone
    // already, and IF EXISTS makes that no error.
    for (const auto& sql : cleanup_) (void)cmd_.manager().execute(handle_, sql, std::nullopt);
  }
  // Gives the first cell as text, so counts and strings compare alike: a bigint 0 comes back as
  // "0". No row or a failed query gives "(none)", any other cell type "?".
  std::string one(const std::string& sql) {
    auto r = cmd_.manager().run_query(handle_, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    if (!r || r->rows.empty()) return "(none)";
    const auto& c = r->rows[0][0];
    if (std::holds_alternative<std::string>(c)) return std::get<std::string>(c);
    if (std::holds_alternative<std::int64_t>(c)) return std::to_string(std::get<std::int64_t>(c));
    return "?";
  }
  // The previewed text itself is what gets run, so a quoting mistake in the preview fails here.
  // Without a string there is nothing to run and the create is left out.
  void preview_and_create(const char* preview, const char* create, const Json& spec) {
    const Json text = cmd_.ok(preview, {{"spec", spec}});
    if (text.is_string()) cmd_.ok(create, {{"database", database_}, {"sql", text}});
  }

  dv::test::CommandSession cmd_;
  Json handle_json_;
  dv::db::ConnectionHandle handle_;
  std::string database_;
  std::vector<std::string> cleanup_;
};

TEST_F(PostgresObjects, RoutinesWithOutParametersAndOrReplace) {
  cleanup_ = {"DROP FUNCTION IF EXISTS \"dv \"\"f\"\"\"", "DROP PROCEDURE IF EXISTS \"dv_obj_p\""};
  // The blanks around the name are trimmed and the inner quotes doubled, which makes it "dv ""f"""
  // in SQL. A parameter's third element is its mode; n has none and is an input.
  const Json fn = {{"name", "  dv \"f\"  "}, {"kind", "function"},
                   {"params", {{"n", "int"}, {"doubled", "int", "out"}, {"", "text", "inout"}}},
                   {"returns", "record"}, {"body", "BEGIN doubled := n * 2; END"}};
  preview_and_create("preview_routine_ddl", "create_routine", fn);
  // A call passes the inputs alone: 21 for n and 'x' for the unnamed INOUT. doubled is a field of
  // the returned record, 21 * 2 = 42.
  EXPECT_EQ(one("SELECT (\"dv \"\"f\"\"\"(21, 'x')).doubled"), "42");
  Json replaced = fn;
  replaced["orReplace"] = true;
  replaced["body"] = "BEGIN doubled := n * 3; END";
  preview_and_create("preview_routine_ddl", "create_routine", replaced);
  // The first body would give 4 here, so 6 shows that the new one took its place.
  EXPECT_EQ(one("SELECT (\"dv \"\"f\"\"\"(2, 'x')).doubled"), "6");

  preview_and_create("preview_routine_ddl", "create_routine",
                     {{"name", "dv_obj_p"}, {"kind", "procedure"}, {"params", {{"a", "int"}, {"b", "int", "inout"}}},
                      {"body", "BEGIN b := a + b; END"}});
  EXPECT_EQ(one("SELECT array_to_string(proargmodes, ',') FROM pg_proc WHERE proname = 'dv_obj_p'"), "i,b");
  // No argument list: the one routine of that name goes.
  for (int i = 0; i < 2; ++i) {
    // The second pass finds nothing left and must still succeed. The capital in the kind and the
    // blanks around the name are accepted too.
    cmd_.ok("drop_routine", {{"database", database_}, {"kind", "Function"}, {"name", " dv \"f\" "}});
    cmd_.ok("drop_routine", {{"database", database_}, {"kind", "procedure"}, {"name", "dv_obj_p"}});
  }
  EXPECT_EQ(one("SELECT count(*) FROM pg_proc WHERE proname IN ('dv \"f\"', 'dv_obj_p')"), "0");
}

TEST_F(PostgresObjects, ViewsReplacedAndDropped) {
  // The dot belongs to the name: this is one quoted identifier, not a view v in a schema dv_obj.
  cleanup_ = {"DROP VIEW IF EXISTS \"dv_obj.v\""};
  preview_and_create("preview_view_ddl", "create_view", {{"name", "dv_obj.v"}, {"body", "SELECT 1 AS one"}});
  // PostgreSQL lets OR REPLACE add columns only after the existing ones, so the new body keeps
  // "one" first and appends "two".
  preview_and_create("preview_view_ddl", "create_view",
                     {{"name", "dv_obj.v"}, {"orReplace", true}, {"definer", "not checked here"}, {"body", "SELECT 1 AS one, 2 AS two"}});
  EXPECT_EQ(one("SELECT two FROM \"dv_obj.v\""), "2");
  for (int i = 0; i < 2; ++i) cmd_.ok("drop_view", {{"database", database_}, {"name", "dv_obj.v"}});
  EXPECT_EQ(one("SELECT count(*) FROM pg_views WHERE viewname = 'dv_obj.v'"), "0");
}

TEST_F(PostgresObjects, DatabasesWithAnEncoding) {
  // Unlike a routine's name, this one keeps its outer blanks, and the lookup in pg_database
  // expects them.
  const std::string name = " dv_obj \"db\" ";
  cleanup_ = {"DROP DATABASE IF EXISTS \" dv_obj \"\"db\"\" \""};
  cmd_.ok("create_database", {{"request", {{"handle", handle_json_}, {"name", name}, {"charset", "UTF8"}}}});
  EXPECT_EQ(one("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = ' dv_obj \"db\" '"), "UTF8");
  cmd_.ok("drop_database", {{"name", name}});
  // Dropping a database twice is an error, where a second drop of a view or routine passes.
  const auto missing = cmd_.refused("drop_database", {{"name", name}});
  EXPECT_NE(missing.find("does not exist"), std::string::npos) << missing;
}

}  // namespace
