// The trigger tools through the dispatcher: argument errors, the replies'
// shapes, refusals before the session is used, and a SQLite file's trigger
// made from the preview's text and fired.
#include <gtest/gtest.h>

#include "trigger_commands_fixture.h"

namespace {

using dv::shell::Json;
using dv::test::invoke;

// Drives the commands at three depths: text analysis with no app, refusals with a session id
// nobody opened, and a full round on a SQLite file. The error texts matter because the message
// that comes back shows which check ran first. In the last test each step feeds the next: the
// preview's text creates the trigger, an insert fires it and a drop by name removes it.
TEST(TriggerTextCommands, RepliesAndArgumentErrors) {
  // Each trigger writes the other's table, a loop of two: from a the chain goes to b and back to
  // a, two steps, hence depth 2 and a path of three names.
  const Json texts = Json::array({"CREATE TRIGGER a1 AFTER INSERT ON a FOR EACH ROW INSERT INTO b VALUES (1)",
                                  "CREATE TRIGGER b1 AFTER INSERT ON b FOR EACH ROW INSERT INTO a VALUES (1)"});
  const auto sql = invoke(nullptr, "analyze_trigger_sql", {{"triggers", texts}});
  ASSERT_TRUE(sql.ok) << sql.body;
  // Compared as raw text, so key order and spacing count too.
  EXPECT_EQ(sql.body, R"([{"trigger":"a1","table":"a","reads":[],"writes":["b"],"warnings":[]},)"
                      R"({"trigger":"b1","table":"b","reads":[],"writes":["a"],"warnings":[]}])");
  EXPECT_EQ(invoke(nullptr, "analyze_trigger_sql", {{"triggers", Json::array()}}).body, "[]");
  const auto chain = invoke(nullptr, "analyze_trigger_chain", {{"triggers", texts}, {"startTable", "a"}});
  EXPECT_EQ(chain.body, R"({"start_table":"a","path":["a","b","a"],"cycle":true,"depth":2})");

  const auto tpl = invoke(nullptr, "mssql_trigger_template", {{"recipe", "bulk_warning"}, {"table", "orders"}});
  ASSERT_TRUE(tpl.ok);
  EXPECT_EQ(Json::parse(tpl.body).get<std::string>().rfind("-- UYARI: BULK INSERT", 0), 0u);
  EXPECT_EQ(invoke(nullptr, "mssql_trigger_template", {{"recipe", "x"}, {"table", "orders"}}).error(),
            "Bilinmeyen MSSQL şablonu: x");

  EXPECT_EQ(invoke(nullptr, "analyze_trigger_chain", {{"triggers", texts}}).error(),
            "invalid args `startTable` for command `analyze_trigger_chain`: command analyze_trigger_chain missing "
            "required key startTable");
  EXPECT_EQ(invoke(nullptr, "analyze_trigger_sql", {{"triggers", Json::array({1})}})
                .error()
                .rfind("invalid args `triggers` for command `analyze_trigger_sql`", 0),
            0u);
}

class TriggerExplorer : public dv::test::SqliteSessionTest {
 protected:
  // Void because ASSERT_TRUE returns from the function it stands in; a failure ends this helper,
  // and the test itself goes on.
  void exec(const Json& handle, const std::string& sql) {
    dv::db::ConnectionHandle h;
    h.session_id = handle["session_id"];
    auto r = manager_->execute(h, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
};

TEST_F(TriggerExplorer, AnUnreadableSpecIsRefusedBeforeTheSession) {
  const Json nobody = {{"session_id", "nobody"}, {"connected_at_ms", 0}};
  const std::string invalid = "invalid args `spec` for command `preview_trigger_ddl`: ";
  // The array is refused as a whole: it has seven elements where the readable one below has six.
  for (const Json& spec : {Json{{"name", "t"}, {"timing", "BEFORE"}}, Json{{"event", "truncate"}},
                           Json{{"name", nullptr}}, Json{{"orReplace", "yes"}},
                           Json::array({"n", "t", "after", "insert", "b", false, 1}), Json("t")}) {
    const auto r = invoke(&app_, "preview_trigger_ddl", {{"handle", nobody}, {"spec", spec}});
    EXPECT_FALSE(r.ok) << spec.dump();
    EXPECT_EQ(r.error().rfind(invalid, 0), 0u) << spec.dump() << ": " << r.error();
  }
  // Readable: the session comes first, then the name checks.
  const Json ok_spec = Json::array({"n", "t", {{"before", nullptr}}, "delete", "b", true});
  EXPECT_EQ(invoke(&app_, "preview_trigger_ddl", {{"handle", nobody}, {"spec", ok_spec}}).error(),
            "Oturum bulunamadı: nobody");
  for (const char* name : {"list_trigger_details", "check_cross_validation_indexes", "drop_trigger", "create_trigger"}) {
    // One argument object serves all four commands. The empty name and the blank texts draw no
    // error of their own because the session is looked up first.
    Json args = {{"handle", nobody}, {"database", "d"}, {"table", "t"}, {"name", ""}, {"sql", ""}, {"condition", " "}};
    EXPECT_EQ(invoke(&app_, name, args).error(), "Oturum bulunamadı: nobody") << name;
  }
}

TEST_F(TriggerExplorer, ASqliteRowTriggerFromThePreviewFires) {
  const Json handle = open_sqlite();
  exec(handle, "CREATE TABLE orders (id INTEGER PRIMARY KEY, n INTEGER)");
  exec(handle, "CREATE TABLE log (id INTEGER)");
  // The spaces around the name are trimmed, and with no timing or event given the preview fills in
  // AFTER INSERT.
  const Json spec = {{"name", " trg_a "}, {"table", "orders"}, {"body", "BEGIN INSERT INTO log VALUES (NEW.id); END"}};
  const auto preview = invoke(&app_, "preview_trigger_ddl", {{"handle", handle}, {"spec", spec}});
  ASSERT_TRUE(preview.ok) << preview.body;
  // The reply is a JSON string; parsing takes off its quotes and escapes so that the text can run
  // as SQL.
  const std::string text = Json::parse(preview.body);
  EXPECT_EQ(text, "CREATE TRIGGER \"trg_a\" AFTER INSERT ON \"orders\" FOR EACH ROW\nBEGIN INSERT INTO log VALUES (NEW.id); END");
  const auto made = invoke(&app_, "create_trigger", {{"handle", handle}, {"database", "main"}, {"sql", text}});
  ASSERT_TRUE(made.ok) << made.body;
  exec(handle, "INSERT INTO orders VALUES (7, 1)");
  // One firing gives 7, the new row's id; a second firing would give 14.
  EXPECT_EQ(count(handle, "SELECT SUM(id) FROM log"), 7);

  // The explorer's list and the index check are MySQL's: a refusal, an empty list.
  EXPECT_EQ(invoke(&app_, "list_trigger_details", {{"handle", handle}, {"database", "main"}}).error(),
            "Trigger gezgini şu anda MariaDB/MySQL için destekleniyor.");
  EXPECT_EQ(invoke(&app_, "check_cross_validation_indexes",
                   {{"handle", handle}, {"database", "main"}, {"table", "orders"},
                    {"condition", "EXISTS (SELECT 1 FROM log l WHERE l.id = NEW.id)"}})
                .body,
            "[]");
  // The hyphen fails the name check, so trg_a stays in place for the drop that follows.
  EXPECT_EQ(invoke(&app_, "drop_trigger", {{"handle", handle}, {"database", "main"}, {"name", "trg-a"}, {"table", ""}})
                .error(),
            "Geçersiz trigger adı: trg-a");
  const auto dropped =
      invoke(&app_, "drop_trigger", {{"handle", handle}, {"database", "main"}, {"name", "trg_a"}, {"table", ""}});
  ASSERT_TRUE(dropped.ok) << dropped.body;
  EXPECT_EQ(count(handle, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
}

}  // namespace
