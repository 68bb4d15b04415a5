// The CRUD generator and the cursor wizard on a session of another engine
// than MySQL's: each answers its MySQL/MariaDB-only text (the schema drift
// check null) and sends nothing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "support/recording_engine.h"
#include "support/report_refusals.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::test {

// Connects once with the given profile, then sends each command through the real command table.
// The ASSERT lines return from this function only, so a caller with further steps must check for a
// fatal failure itself.
inline void expect_procgen_refused_on(const dv::profiles::SessionConfig& profile) {
  auto manager = std::make_shared<dv::db::DbManager>();
  auto& recorder = record_engine(*manager, profile.db_type);
  TestApp app;
  app.manage(manager);
  auto h = manager->connect(profile);
  ASSERT_TRUE(h) << h.error().message();
  const auto handle = dv::shell::Json::parse(dv::db::write_connection_handle(*h));
  const std::string crud = "CRUD procedure üreticisi şu anda yalnızca MySQL/MariaDB destekler.";
  // The arrays are spelled out because a bare {{"a", "INT"}} would build the object {"a": "INT"}
  // rather than a list of pairs.
  const dv::shell::Json spec = {{"name", "j"}, {"selectSql", "SELECT 1"}, {"variables", dv::shell::Json::array({dv::shell::Json::array({"a", "INT"})})}, {"bodySql", "x"}};
  struct Case {
    const char* command;
    dv::shell::Json args;
    bool ok;
    // Holds the error text when ok is false, and the reply body when it is true.
    std::string answer;
  };
  const Case cases[] = {
      {"preview_crud_procedures", {{"handle", handle}, {"database", "main"}, {"table", "t"}}, false, crud},
      {"preview_crud_procedures_with_options",
       {{"handle", handle}, {"database", "main"}, {"table", "t"}, {"options", {{"chunkSize", 5}}}}, false, crud},
      {"preview_cursor_procedure", {{"handle", handle}, {"spec", spec}}, false,
       "Cursor sihirbazı şu anda yalnızca MariaDB/MySQL destekler."},
      {"check_crud_schema_drift",
       {{"handle", handle}, {"database", "main"}, {"sql", "-- dravolin:kind=crud_procedure;table=t;schema=x\nEND"}}, true,
       "null"},
  };
  for (const auto& c : cases) {
    ReplyCapture capture;
    auto request = capture.request(c.command, c.args);
    request.app = &app;
    dv::app::run_command(*dv::app::find_command(c.command), std::move(request));
    // The wait is bounded, so a command that never replies fails the test by name instead of
    // hanging it.
    const auto settled = capture.wait(std::chrono::seconds(20));
    ASSERT_TRUE(settled) << c.command;
    EXPECT_EQ(settled->ok, c.ok) << c.command;
    EXPECT_EQ(c.ok ? settled->body : settled->error(), c.answer) << c.command;
  }
  // Nothing clears the lists after connect, so these checks cover the connection as well as the
  // commands: one statement recorded at any point since then fails them.
  EXPECT_TRUE(recorder.queried.empty());
  EXPECT_TRUE(recorder.executed.empty());
  (void)manager->disconnect(*h);
}

}  // namespace dv::test
