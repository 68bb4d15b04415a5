// The data commands as the page calls them, on a SQLite session: argument
// decoding, the replies' texts, and the refusals.
#include "commands/data/data_commands.h"

#include <gtest/gtest.h>

#include "db/manager/manager.h"
#include "platform/shell/invoke.h"
#include "profiles/session_config.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace dv::commands {
namespace {

using dv::shell::InvokeRequest;
using dv::shell::Json;
using Handler = void (*)(InvokeRequest&&);

// A live SQLite session on a fresh file for each test. The manager is shared with the app, which
// is where the handlers look it up, and the session's handle is kept as JSON to be sent back as an
// argument.
class DataCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.manage(manager_);
    dv::profiles::SessionConfig p;
    p.id = "lite";
    p.name = "lite";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = (dir_.path() / "d.db").string();
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    // The handle goes through the program's own JSON writer and back, so the tests send it in the
    // form a reply would give it rather than one built by hand.
    handle_ = Json::parse(dv::json::dump_compact(dv::json::write(*h)).value());
    // Column b is left out of the insert, so the three rows start with a null there. The default
    // on name shows up later, when an inserted row omits that column. The trigger only selects, so
    // it changes no data.
    for (const char* sql : {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT DEFAULT 'x', b BLOB)",
                            "INSERT INTO t (id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c')",
                            "CREATE TRIGGER trg AFTER INSERT ON t BEGIN SELECT 1; END"}) {
      ASSERT_TRUE(manager_->execute(*h, sql, std::nullopt)) << sql;
    }
  }

  // The handler finds the session manager through request.app, so that must be set before the
  // call. The reply has to be there when the handler returns; if it is not, the test is marked
  // failed and a default Settled lets the caller go on.
  dv::test::Settled call(Handler handler, const char* name, Json args) {
    dv::test::ReplyCapture capture;
    InvokeRequest request = capture.request(name, std::move(args));
    request.app = &app_;
    handler(std::move(request));
    auto settled = capture.now();
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(dv::test::Settled{});
  }
  // The arguments with the session's handle.
  Json with_handle(Json args) {
    // Replaces a handle already present in args, so a test that needs a different one must put it
    // in itself and not pass through here.
    args["handle"] = handle_;
    return args;
  }

  // Members are destroyed in reverse order, so the app and the manager let go of the database
  // before the directory holding its file is removed. Keep the directory declared first.
  dv::test::TempDir dir_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  Json handle_;
};

// Reply texts are compared whole, so key order and explicit nulls are part of what is checked. The
// order of the steps matters too: the cases expect t as the sole table, and the DDL that adds u
// runs after them.
TEST_F(DataCommands, Replies) {
  struct Case {
    Handler handler;
    const char* name;
    Json args;
    std::string body;
  };
  // The database argument may be blank or name something that does not exist: the SQLite session
  // answers for its one file. A trigger is listed among the routines as well. In the table
  // definition, id counts as auto_increment from INTEGER PRIMARY KEY alone, and the default of
  // name keeps its SQL quotes. A null whereClause counts all 3 rows, while id > 1 leaves rows 2
  // and 3.
  const Case cases[] = {
      {handle_list_tables, "list_tables", {{"database", ""}}, R"([{"name":"t","kind":"table"}])"},
      {handle_list_triggers, "list_triggers", {{"database", "x"}}, R"([{"name":"trg","kind":"trigger"}])"},
      {handle_list_diagrams, "list_diagrams", {{"database", "x"}}, "[]"},
      {handle_list_users, "list_users", Json::object(), "[]"},
      {handle_list_routines, "list_routines", {{"database", "x"}},
       R"([{"name":"trg","kind":"trigger","parameters":null,"return_type":null,"definer":null,)"
       R"("sql_security":null,"created_at":null,"modified_at":null,"dependencies":null}])"},
      {handle_get_routine_def, "get_routine_def", {{"database", ""}, {"type", "trigger"}, {"name", "trg"}},
       R"({"name":"trg","type":"trigger","definition":"CREATE TRIGGER trg AFTER INSERT ON t BEGIN SELECT 1; END"})"},
      {handle_get_table_def, "get_table_def", {{"database", ""}, {"table", "t"}},
       R"({"name":"t","columns":[{"name":"id","data_type":{"Raw":"INTEGER"},"nullable":true,"primary_key":true,)"
       R"("auto_increment":true,"generated":false,"invisible":false,"unique":false,"default_value":null,)"
       R"("comment":null},{"name":"name","data_type":{"Raw":"TEXT"},"nullable":true,"primary_key":false,)"
       R"("auto_increment":false,"generated":false,"invisible":false,"unique":false,"default_value":"'x'",)"
       R"("comment":null},{"name":"b","data_type":{"Raw":"BLOB"},"nullable":true,"primary_key":false,)"
       R"("auto_increment":false,"generated":false,"invisible":false,"unique":false,"default_value":null,)"
       R"("comment":null}],"indexes":[],"foreign_keys":[],"engine":null,"charset":null,"comment":null})"},
      {handle_count_table_rows, "count_table_rows", {{"database", ""}, {"table", "t"}, {"whereClause", nullptr}}, "3"},
      {handle_count_table_rows, "count_table_rows", {{"database", ""}, {"table", "t"}, {"whereClause", "id > 1"}}, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(c.handler, c.name, with_handle(c.args));
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.body, c.body);
  }
  auto ddl = call(handle_apply_table_ddl, "apply_table_ddl",
                  with_handle({{"database", ""}, {"ddl", "CREATE TABLE u (v INT)"}}));
  ASSERT_TRUE(ddl.ok) << ddl.error();
  // Creating a table touches no rows, so the count is 0 although the statement took effect.
  EXPECT_EQ(Json::parse(ddl.body)["affected_rows"], 0);
  auto dbs = call(handle_list_databases, "list_databases", with_handle(Json::object()));
  ASSERT_TRUE(dbs.ok) << dbs.error();
  // The tables are t and the u just created, which makes 2; this also shows that the DDL was
  // really applied and that the trigger is not counted.
  EXPECT_EQ(Json::parse(dbs.body)[0]["table_count"], 2);
}

TEST_F(DataCommands, PagesAndEdits) {
  // Offset 1 skips id 1 and limit 2 takes ids 2 and 3. The orderBy is what makes the page
  // predictable.
  auto page = call(handle_get_table_data, "get_table_data",
                   with_handle({{"database", ""}, {"table", "t"}, {"limit", 2}, {"offset", 1}, {"orderBy", "id"}}));
  ASSERT_TRUE(page.ok) << page.error();
  auto json = Json::parse(page.body);
  EXPECT_EQ(json["rows"].dump(), R"([[2,"b",null],[3,"c",null]])");
  // For a read this is the number of rows in the page, 2 here, not the 3 in the table.
  EXPECT_EQ(json["affected_rows"], 2);

  // An object, an array in field order, bytes and null cells; a change with
  // only its kind reads with no key and no values.
  auto edits = call(handle_apply_data_changes, "apply_data_changes",
                    with_handle({{"database", ""},
                                 {"table", "t"},
                                 {"changes", Json::parse(R"([{"kind":"insert","values":[{"column":"id","value":9},)"
                                                         R"({"column":"b","value":[1,2,3]}]},)"
                                                         R"(["update",[["id",1]],[["name",null]]],)"
                                                         R"({"kind":"delete","key":[{"column":"id","value":2}]}])")}}));
  ASSERT_TRUE(edits.ok) << edits.error();
  // One row for each of the three changes: the insert of 9, the update of 1 and the delete of 2.
  EXPECT_EQ(edits.body, "3");
  auto after = call(handle_get_table_data, "get_table_data",
                    with_handle({{"database", ""}, {"table", "t"}, {"limit", 10}, {"offset", 0}, {"orderBy", "id"}}));
  // Row 1 has its name set to null, row 2 is gone, and row 9 got 'x' from the column's default
  // because the insert left name out. Its bytes come back as the same number array that was sent.
  EXPECT_EQ(Json::parse(after.body)["rows"].dump(), R"([[1,null,null],[3,"c",null],[9,"x",[1,2,3]]])");

  // The change decodes, since a missing key is allowed at that stage, and is refused when it is to
  // be run: a delete with no key would have no WHERE to limit it. The error therefore carries the
  // query prefix, not "invalid args".
  auto only_kind = call(handle_apply_data_changes, "apply_data_changes",
                        with_handle({{"database", ""}, {"table", "t"}, {"changes", Json::parse(R"([{"kind":"delete"}])")}}));
  ASSERT_FALSE(only_kind.ok);
  EXPECT_EQ(only_kind.error(), "Sorgu çalıştırılamadı: DELETE için WHERE eşleşmesi (key) gerekli");
}

TEST_F(DataCommands, Refusals) {
  struct Case {
    Handler handler;
    const char* name;
    Json args;
    std::string error;  // the reply begins so
  };
  // A copy of the real handle with just the session id changed, so it decodes well and fails at
  // the session lookup.
  Json gone = handle_;
  gone["session_id"] = "gone";
  // A limit of 10.0 is refused for being a floating point number even though its value is whole.
  // The two call_procedure cases show the order of checks: with good arguments the SQLite session
  // is refused as the wrong engine, but a malformed parameter is reported first.
  const Case cases[] = {
      {handle_list_tables, "list_tables", with_handle(Json::object()),
       "invalid args `database` for command `list_tables`: command list_tables missing required key database"},
      {handle_get_table_data, "get_table_data",
       with_handle({{"database", ""}, {"table", "t"}, {"limit", 10.0}, {"offset", 0}}),
       "invalid args `limit` for command `get_table_data`: invalid type: floating point"},
      {handle_get_table_data, "get_table_data",
       with_handle({{"database", ""}, {"table", "t"}, {"limit", -1}, {"offset", 0}}),
       "invalid args `limit` for command `get_table_data`: invalid value: integer `-1`"},
      {handle_apply_data_changes, "apply_data_changes",
       with_handle({{"database", ""}, {"table", "t"}, {"changes", Json::parse(R"([{"kind":"insert","values":[{"column":"a"}]}])")}}),
       "invalid args `changes` for command `apply_data_changes`: missing field `value`"},
      {handle_call_procedure, "call_procedure",
       with_handle({{"database", ""}, {"name", "p"}, {"parameters", Json::array()}, {"parameterModes", Json::array()},
                    {"rollbackAfter", false}}),
       "Bilinmeyen hata: Procedure çalıştırma şu anda MySQL/MariaDB ile sınırlıdır."},
      {handle_call_procedure, "call_procedure",
       with_handle({{"database", ""}, {"name", "p"}, {"parameters", Json::parse("[{}]")}, {"parameterModes", {"IN"}},
                    {"rollbackAfter", false}}),
       "invalid args `parameters` for command `call_procedure`: data did not match any variant"},
      {handle_get_table_def, "get_table_def", {{"handle", gone}, {"database", ""}, {"table", "t"}},
       "Oturum bulunamadı: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(c.handler, c.name, c.args);
    ASSERT_FALSE(r.ok) << r.body;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message may go on after the expected text.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
}

// These requests are given no app and no arguments, yet the error is about the manager and not
// about a missing key. The manager is looked up before any argument is decoded, and a handler that
// swapped the two would fail here.
TEST(DataCommandsWithoutManager, NoManagerIsAnErrorReply) {
  const std::pair<const char*, Handler> handlers[] = {
      {"list_databases", handle_list_databases},   {"list_tables", handle_list_tables},
      {"list_routines", handle_list_routines},     {"list_triggers", handle_list_triggers},
      {"list_diagrams", handle_list_diagrams},     {"list_users", handle_list_users},
      {"get_routine_def", handle_get_routine_def}, {"call_procedure", handle_call_procedure},
      {"get_table_def", handle_get_table_def},     {"get_table_data", handle_get_table_data},
      {"count_table_rows", handle_count_table_rows}, {"apply_data_changes", handle_apply_data_changes},
      {"apply_table_ddl", handle_apply_table_ddl},
  };
  for (const auto& [name, handler] : handlers) {
    SCOPED_TRACE(name);
    dv::test::ReplyCapture capture;
    handler(capture.request(name));
    auto r = capture.now();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error(), "Veritabanı oturum yöneticisi bulunamadı");
  }
}

}  // namespace
}  // namespace dv::commands
