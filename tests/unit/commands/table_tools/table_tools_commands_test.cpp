// The table operations as the page calls them, on a SQLite session: the
// records read by key and as arrays, the argument errors naming key and
// command, the request-level refusals, the replies and the copy's events.
#include "commands/table_tools/table_tools_commands.h"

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

// Each test gets a new instance, and with it a database file and manager of its own, so rows or
// tables changed by one test don't reach another.
class TableToolsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers find the manager through the application, so it has to be registered before the
    // first call.
    app_.manage(manager_);
    dv::profiles::SessionConfig p;
    p.id = "lite";
    p.name = "lite";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = (dir_.path() / "d.db").string();
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    // The typed handle is written and parsed back into JSON, because the requests below carry it
    // as an argument, just as the page would send it.
    handle_ = Json::parse(dv::json::dump_compact(dv::json::write(*h)).value());
    // The rows get the ids 1 to 3 in this order. AUTOINCREMENT matters as well: it makes SQLite
    // keep its sqlite_sequence table, which the bulk change below resets.
    for (const char* sql : {"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT)",
                            "INSERT INTO t (s) VALUES ('bir kedi'), ('köpek'), ('kedi')"}) {
      ASSERT_TRUE(manager_->execute(*h, sql, std::nullopt)) << sql;
    }
  }

  dv::test::Settled call(Handler handler, const char* name, Json args) {
    dv::test::ReplyCapture capture;
    InvokeRequest request = capture.request(name, std::move(args));
    // Without the application the handler would have no manager to work with.
    request.app = &app_;
    handler(std::move(request));
    auto settled = capture.now();
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(dv::test::Settled{});
  }

  // Members are destroyed in reverse order, so the directory goes last, after the manager and the
  // application. Moving it down would remove the directory while the database file may still be
  // open.
  dv::test::TempDir dir_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  Json handle_;
};

TEST_F(TableToolsCommands, RepliesAndRefusals) {
  // A complete handle with a session id nobody opened, so the refusal it meets concerns the
  // session and not the shape of the argument.
  Json unknown = handle_;
  unknown["session_id"] = "nobody";
  struct Case {
    Handler handler;
    const char* name;
    Json args;
    bool ok;
    // For a successful case this is the exact reply, for a failed one the exact error. Empty means
    // that the error's wording isn't fixed, but it must still name the command in backticks.
    std::string body;
  };
  // In the first search "bir kedi" and "kedi" match as whole words; with no replacement given the
  // word is removed, leaving "bir " and "". Nothing is applied, so the later cases see the same
  // rows. A maxRows of 4294967296, one above the unsigned 32-bit range, and a batchSize of -1 are
  // refused. An unsupported maintenance check is a successful reply with the error in the table's
  // entry. The blank source name is reported although the target session is unknown too, so names
  // are checked first.
  const Case cases[] = {
      {handle_find_replace, "find_replace",
       {{"request", {{"handle", handle_}, {"database", "main"}, {"tables", {"t"}}, {"search", "kedi"},
                     {"caseSensitive", false}, {"wholeWord", true}}}},
       true,
       R"({"tables":[{"table":"t","matches":[{"row":1,"column":"s","old":"bir kedi","new":"bir "},)"
       R"({"row":3,"column":"s","old":"kedi","new":""}],"applied":0,"scanLimited":false,"error":null}],)"
       R"("totalMatches":2,"totalApplied":0})"},
      {handle_find_replace, "find_replace",
       {{"request", Json::array({handle_, "main", {"t"}, "", nullptr, false, false})}}, false,
       "Aranacak metin boş olamaz"},
      {handle_find_replace, "find_replace",
       {{"request", {{"handle", unknown}, {"database", "main"}, {"tables", Json::array()}, {"search", "x"},
                     {"caseSensitive", false}, {"wholeWord", false}}}},
       false, "Oturum bulunamadı: nobody"},
      {handle_find_replace, "find_replace",
       {{"request", {{"handle", handle_}, {"database", "main"}, {"tables", {"t"}}, {"search", "x"},
                     {"caseSensitive", false}, {"wholeWord", false}, {"maxRows", 4294967296}}}},
       false, ""},
      {handle_run_maintenance, "run_maintenance",
       {{"handle", handle_}, {"database", "main"}, {"tables", {"t"}}, {"op", "check"}, {"options", Json::object()}},
       true, R"([{"table":"t","ok":false,"message":null,"result":null,"error":"SQLite bu bakım işlemini desteklemiyor"}])"},
      {handle_run_maintenance, "run_maintenance",
       {{"handle", handle_}, {"database", "main"}, {"tables", Json::array()}, {"op", "vacuum"}, {"options", Json::object()}},
       false, ""},
      {handle_bulk_alter_tables, "bulk_alter_tables",
       {{"request", {{"handle", handle_}, {"database", "main"}, {"tables", {"t"}}}}}, false,
       "Uygulanacak bir değişiklik seçilmedi"},
      {handle_bulk_alter_tables, "bulk_alter_tables",
       {{"request", Json::array({handle_, "main", {"t"}, nullptr, nullptr, nullptr, true})}}, true,
       R"([{"table":"t","ok":true,"statements":["DELETE FROM sqlite_sequence WHERE name = 't'"],"error":null,"applied":1}])"},
      {handle_copy_table, "copy_table",
       {{"request", {{"sourceHandle", handle_}, {"sourceDatabase", "main"}, {"sourceTable", " "},
                     {"targetHandle", unknown}, {"targetDatabase", "main"}, {"targetTable", "u"}, {"options", Json::object()}}}},
       false, "Kaynak ve hedef tablo adı zorunludur"},
      {handle_copy_table, "copy_table",
       {{"request", {{"sourceHandle", handle_}, {"sourceDatabase", "main"}, {"sourceTable", "t"},
                     {"targetHandle", handle_}, {"targetDatabase", "main"}, {"targetTable", "u"},
                     {"options", {{"batchSize", -1}}}}}},
       false, ""},
  };
  for (const auto& c : cases) {
    // Several cases share one command name, so the arguments are added to tell which of them
    // failed.
    SCOPED_TRACE(c.name + std::string(" ") + c.args.dump());
    auto r = call(c.handler, c.name, c.args);
    EXPECT_EQ(r.ok, c.ok) << r.body;
    if (c.ok) EXPECT_EQ(r.body, c.body);
    else if (!c.body.empty()) EXPECT_EQ(r.error(), c.body);
    else EXPECT_NE(r.error().find(std::string("`") + c.name + "`"), std::string::npos) << r.error();
  }
}

TEST_F(TableToolsCommands, CopyEmitsProgressAndAnswersItsResult) {
  // Request and options are given as arrays, whose values are taken by position. Source and target
  // are the same session and database, which works because the table names differ.
  auto r = call(handle_copy_table, "copy_table",
                {{"request", Json::array({handle_, "main", "t", handle_, "main", "u", Json::array({true, false, true, Json::array(), true, 2})})}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, R"({"targetTable":"u","created":true,"inserted":3})");
  std::vector<std::string> events;
  for (const auto& e : app_.events()) events.push_back(e.name + " " + e.payload.dump());
  // One event comes before the first row, then one after each batch. With three rows and batches
  // of two the count goes 0, 2, 3: the last batch is short, and the count stops at the total.
  EXPECT_EQ(events, (std::vector<std::string>{R"(copy-progress {"table":"u","processed":0,"total":3})",
                                              R"(copy-progress {"table":"u","processed":2,"total":3})",
                                              R"(copy-progress {"table":"u","processed":3,"total":3})"}));
}

}  // namespace
}  // namespace dv::commands
