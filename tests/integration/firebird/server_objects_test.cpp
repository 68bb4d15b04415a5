// Accounts and objects through the dispatcher on the real Firebird: a user
// made, granted a table, given a new password (each read back by isql-fb
// logged in as that user) and dropped; CREATE OR ALTER VIEW replaces; the
// routine and event refusals send nothing.
#include <gtest/gtest.h>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "firebird_env.h"
#include "support/process.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace {

using dv::shell::Json;

// Drives the account and object commands through the command table against a live Firebird
// session, then checks the effect from outside with isql-fb. SetUp opens the session on a manager
// that is also handed to app_, so dispatched commands and direct execute calls work on the same
// connection handle. invoke adds that handle to the arguments and waits for the reply. Tests list
// their DROP statements in cleanup_, which TearDown runs before it disconnects.
class FirebirdObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_FIREBIRD_PROFILE(p);
    DV_SERVER_VALUE(fb_dir, "DV_FIREBIRD_DIR");
    p.id = "fb-server-objects";
    profile_ = p;
    fb_dir_ = fb_dir;
    app_.manage(manager_);
    auto h = manager_->connect(p);
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    handle_ = Json::parse(dv::db::write_connection_handle(*h));
  }
  void TearDown() override {
    // Results are ignored because a test may already have dropped the object itself, as the
    // account test does with its user.
    for (const auto& sql : cleanup_) (void)manager_->execute(h_, sql, std::nullopt);
    (void)manager_->disconnect(h_);
  }
  dv::test::Settled invoke(const char* name, Json args) {
    // Added here so that callers pass just the command's own arguments.
    args["handle"] = handle_;
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    // A command that has not replied within 30 seconds comes back as a default Settled instead of
    // hanging the test.
    return capture.wait(std::chrono::seconds(30)).value_or(dv::test::Settled{});
  }
  // isql-fb's output of SQL as USER, or "ERR ...".
  std::string isql(const std::string& user, const std::string& password, const std::string& sql) {
    const auto r = dv::test::run_process(
        {"isql-fb", "-q", "-b", "-ch", "UTF8", profile_.host + "/" + std::to_string(*profile_.port) + ":" + *profile_.database},
        "SET HEADING OFF;\n" + sql, {"FIREBIRD=" + fb_dir_ + "/main", "ISC_USER=" + user, "ISC_PASSWORD=" + password});
    // The prefix lets a test tell a refused login from output: rfind("ERR ", 0) looks at position
    // 0 alone and returns 0 just when the text starts with it.
    return r.exit_code == 0 ? r.out : "ERR " + r.out + r.err;
  }

  dv::profiles::SessionConfig profile_;
  std::string fb_dir_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  dv::db::ConnectionHandle h_;
  Json handle_;
  std::vector<std::string> cleanup_;
};

TEST_F(FirebirdObjects, AUserMadeGrantedRepasswordedAndDropped) {
  const std::string user = dv::test::fb_table("DV_FB_USER");
  const std::string table = dv::test::fb_table("DV_FB_GRANTED");
  // Filled before anything is created, so an ASSERT that returns early still leaves TearDown the
  // names to drop.
  cleanup_ = {"DROP USER \"" + user + "\"", "DROP TABLE " + table};
  ASSERT_TRUE(manager_->execute(h_, "CREATE TABLE " + table + " (id INTEGER)", std::nullopt));
  ASSERT_TRUE(manager_->execute(h_, "INSERT INTO " + table + " VALUES (7)", std::nullopt));

  // The quote in the password checks that it is escaped in the SQL literal; the isql-fb login
  // below works only if the server stored it unchanged.
  const Json spec = {{"user", user}, {"isNew", true}, {"password", "pw'1"},
                     {"privileges", Json::array({{{"scope", "table"}, {"table", table}, {"privileges", Json::array({"select"})}}})}};
  const auto preview = invoke("preview_user_ddl", {{"spec", spec}});
  ASSERT_TRUE(preview.ok) << preview.body;
  // The reply is one JSON string with both statements, and the preview must show a placeholder
  // where the password would stand.
  EXPECT_EQ(Json::parse(preview.body), "CREATE USER \"" + user + "\" PASSWORD '[REDACTED]';\n\nGRANT SELECT ON TABLE \"" +
                                           table + "\" TO \"" + user + "\"");
  const auto saved = invoke("save_user", {{"spec", spec}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_NE(isql(user, "pw'1", "SELECT id FROM " + table + ";\n").find("7"), std::string::npos);

  // Without isNew this changes the existing account. No privileges are given, and the SELECT under
  // the new password shows that the earlier grant is still in force.
  ASSERT_TRUE(invoke("save_user", {{"spec", {{"user", user}, {"password", "second"}}}}).ok);
  EXPECT_EQ(isql(user, "pw'1", "SELECT 1 FROM RDB$DATABASE;\n").rfind("ERR ", 0), 0u);
  EXPECT_NE(isql(user, "second", "SELECT id FROM " + table + ";\n").find("7"), std::string::npos);

  const auto dropped = invoke("drop_user", {{"user", user}, {"host", ""}});
  ASSERT_TRUE(dropped.ok) << dropped.body;
  // The password worked a moment ago, so a failed login now means the account is gone.
  EXPECT_EQ(isql(user, "second", "SELECT 1 FROM RDB$DATABASE;\n").rfind("ERR ", 0), 0u);
}

TEST_F(FirebirdObjects, ViewsReplaceAndRoutinesAndEventsAreRefused) {
  const std::string view = dv::test::fb_table("DV_FB_VIEW");
  cleanup_ = {"DROP VIEW " + view};
  // The first round creates the view and the second has to replace it under the same name, so the
  // final read must find 2. The previewed text is passed on unchanged, which tests that it is SQL
  // the server accepts.
  for (const char* body : {"SELECT 1 AS N FROM RDB$DATABASE", "SELECT 2 AS N FROM RDB$DATABASE"}) {
    const auto text = invoke("preview_view_ddl", {{"spec", {{"name", view}, {"body", body}, {"orReplace", true}}}});
    ASSERT_TRUE(text.ok) << text.body;
    EXPECT_EQ(Json::parse(text.body).get<std::string>().rfind("CREATE OR ALTER VIEW ", 0), 0u);
    const auto made = invoke("create_view", {{"database", ""}, {"sql", Json::parse(text.body)}});
    ASSERT_TRUE(made.ok) << made.body;
  }
  EXPECT_NE(isql(profile_.user, *profile_.password, "SELECT N FROM " + view + ";\n").find("2"), std::string::npos);

  // The whole message is compared, so a server error or a time-out cannot pass for the refusal.
  EXPECT_EQ(invoke("preview_routine_ddl", {{"spec", {{"name", "P"}, {"kind", "procedure"}}}}).error(),
            "Firebird saklı yordam/fonksiyon DDL'i henüz desteklenmiyor");
  EXPECT_EQ(invoke("drop_routine", {{"database", ""}, {"kind", "procedure"}, {"name", "P"}}).error(),
            "Firebird saklı rutin silme henüz desteklenmiyor");
  EXPECT_EQ(invoke("preview_event_ddl", {{"spec", {{"name", "E"}, {"body", "x"}}}}).error(),
            "Firebird event DDL'i henüz desteklenmiyor");
  EXPECT_EQ(invoke("drop_event", {{"database", ""}, {"name", "E"}}).error(),
            "Event silme yalnızca MySQL/MariaDB'de desteklenir");
  EXPECT_EQ(invoke("create_database", {{"request", {{"handle", handle_}, {"name", "x"}}}}).error(),
            "Firebird veritabanı oluşturmayı bu yolla desteklemiyor");
}

}  // namespace
