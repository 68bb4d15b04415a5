// The trigger explorer on Firebird: the catalogue, drop and preview refuse,
// while a Firebird trigger text given to create_trigger is made and fires
// (read back by isql-fb).
#include <gtest/gtest.h>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "firebird_env.h"
#include "support/process.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace {

using dv::shell::Json;

// Calls the trigger commands by name through the command table, as a request with JSON arguments,
// on a connection opened by the manager that the test app shares. Four commands are checked for
// their answer on Firebird: three refuse with a fixed text and one gives an empty list. The fifth
// makes a trigger, whose effect is then read from outside by isql-fb.
TEST(FirebirdTriggerTools, RefusalsAndATriggerTextThatFires) {
  DV_FIREBIRD_PROFILE(p);
  DV_SERVER_VALUE(fb_dir, "DV_FIREBIRD_DIR");
  p.id = "fb-trigger-tools";
  auto manager = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app;
  app.manage(manager);
  auto h = manager->connect(p);
  ASSERT_TRUE(h) << h.error().message();
  const Json handle = Json::parse(dv::db::write_connection_handle(*h));
  // args is a copy, so the handle can be added to it here and the calls below list only what is
  // their own.
  auto invoke = [&](const char* name, Json args) {
    args["handle"] = handle;
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app;
    // The command found is used unchecked, so name has to be one that the table knows.
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    // The reply is waited for, up to 30 s. If none comes, a default Settled stands in, so the test
    // goes on to its checks instead of hanging.
    return capture.wait(std::chrono::seconds(30)).value_or(dv::test::Settled{});
  };
  const std::string table = dv::test::fb_table("TT_ORDERS");
  const std::string trigger = dv::test::fb_table("TT_TRG");
  ASSERT_TRUE(manager->execute(*h, "CREATE TABLE " + table + " (id INTEGER NOT NULL PRIMARY KEY, total INTEGER)",
                               std::nullopt));

  EXPECT_EQ(invoke("list_trigger_details", {{"database", ""}}).error(),
            "Trigger gezgini şu anda MariaDB/MySQL için destekleniyor.");
  EXPECT_EQ(invoke("drop_trigger", {{"database", ""}, {"name", trigger}, {"table", table}}).error(),
            "Firebird trigger silme henüz desteklenmiyor");
  EXPECT_EQ(invoke("preview_trigger_ddl", {{"spec", {{"name", trigger}, {"table", table}, {"body", "x"}}}}).error(),
            "Firebird trigger DDL'i henüz desteklenmiyor");
  // No refusal here: the answer is an empty JSON list, though the condition does hold a subquery
  // on another table.
  EXPECT_EQ(invoke("check_cross_validation_indexes",
                   {{"database", ""}, {"table", "o"}, {"condition", "EXISTS (SELECT 1 FROM t c WHERE c.a = 1)"}})
                .body,
            "[]");

  // The trigger's body has a semicolon of its own before END, so the text has to reach the server
  // whole and not be split there.
  const auto made = invoke("create_trigger", {{"database", ""},
                                              {"sql", "CREATE TRIGGER " + trigger + " FOR " + table +
                                                          " ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
                                                          "NEW.total = NEW.id * 10; END"}});
  ASSERT_TRUE(made.ok) << made.body;
  // The row is sent with total 0 and the trigger puts 5 * 10 = 50 in its place, so a 50 read back
  // can come only from the trigger.
  ASSERT_TRUE(manager->execute(*h, "INSERT INTO " + table + " (id, total) VALUES (5, 0)", std::nullopt));

  // isql-fb has its own attachment and sees only committed work, so this also shows that the
  // manager's INSERT was committed.
  const auto isql = dv::test::run_process(
      {"isql-fb", "-q", "-b", "-ch", "UTF8", p.host + "/" + std::to_string(*p.port) + ":" + *p.database},
      "SET HEADING OFF;\nSELECT total FROM " + table + ";\n",
      {"FIREBIRD=" + fb_dir + "/main", "ISC_USER=" + p.user, "ISC_PASSWORD=" + *p.password});
  EXPECT_EQ(isql.exit_code, 0) << isql.err;
  // The value is searched for, not compared, because isql-fb pads its columns with blanks.
  EXPECT_NE(isql.out.find("50"), std::string::npos) << isql.out;

  (void)manager->execute(*h, "DROP TRIGGER " + trigger, std::nullopt);
  (void)manager->execute(*h, "DROP TABLE " + table, std::nullopt);
  (void)manager->disconnect(*h);
}

}  // namespace
