// The trigger commands as the page calls them through the dispatcher, and
// a SQLite file session for the commands that need one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/dispatch/command_table.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace dv::test {

using dv::shell::Json;

// Looks a command up by name in the dispatcher's table, runs it and waits up to 20 seconds for its
// reply. An unknown name or a missing reply fails the test but returns an empty result, so the
// caller goes on. The fixture shares one manager between the app and its own helpers: SetUp hands
// it over, so that a handle from open_sqlite names a session the commands can find as well.
inline dv::test::Settled invoke(dv::test::TestApp* app, const char* name, Json args) {
  dv::test::ReplyCapture capture;
  auto request = capture.request(name, std::move(args));
  request.app = app;
  const auto* entry = dv::app::find_command(name);
  EXPECT_NE(entry, nullptr) << name;
  if (!entry) return {};
  dv::app::run_command(*entry, std::move(request));
  auto settled = capture.wait(std::chrono::seconds(20));
  EXPECT_TRUE(settled.has_value()) << name;
  return settled.value_or(dv::test::Settled{});
}

class SqliteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { app_.manage(manager_); }

  Json open_sqlite() {
    dv::profiles::SessionConfig p;
    p.id = "sqlite-triggers";
    p.name = "test";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = (dir_.path() / "triggers.db").string();
    auto h = manager_->connect(p);
    EXPECT_TRUE(h) << h.error().message();
    return Json::parse(dv::db::write_connection_handle(*h));
  }
  std::int64_t count(const Json& handle, const std::string& sql) {
    dv::db::ConnectionHandle h;
    h.session_id = handle["session_id"];
    auto r = manager_->run_query(h, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << r.error().message();
    // The first cell must hold an integer, or std::get throws.
    return r ? std::get<std::int64_t>(r->rows.at(0).at(0)) : -1;
  }

  // Declared first and so destroyed last, after the app and this manager pointer.
  dv::test::TempDir dir_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
};

}  // namespace dv::test
