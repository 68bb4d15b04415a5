// Every report row, and the update generator, on a session of another family than MySQL/MariaDB: each
// must answer the refusal naming that family. The session's engine is
// wrapped in a recorder first, so a test can see that nothing was sent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/engines.h"
#include "db/manager/manager.h"
#include "reports/report_table.h"
#include "reports/update_generator.h"
#include "support/recording_engine.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::test {

// KIND's real engine behind a recorder, installed in MANAGER.
inline RecordingEngine& record_engine(dv::db::DbManager& manager, dv::db::EngineKind kind) {
  auto engines = dv::db::make_engines();
  auto recorder = std::make_unique<RecordingEngine>(std::move(engines[dv::db::engine_index(kind)]));
  RecordingEngine& r = *recorder;
  manager.set_engine(kind, std::move(recorder));
  return r;
}

inline void expect_every_report_refused(TestApp& app, const dv::shell::Json& handle, std::string_view family) {
  const std::string refusal =
      "Bu rapor yalnızca MySQL/MariaDB oturumlarında çalışır (oturum: " + std::string(family) + ")";
  std::vector<const dv::reports::ReportRow*> rows = {&dv::reports::kUpdateGenerator};
  for (const auto& row : dv::reports::kReports) rows.push_back(&row);
  for (const auto* each : rows) {
    const auto& row = *each;
    dv::shell::Json args = {{"handle", handle}};
    for (std::size_t i = 1; i < row.key_count(); ++i) {
      const bool limit = row.keys[i].kind == dv::reports::KeyKind::Limit;
      args[std::string(row.keys[i].name)] = limit ? dv::shell::Json(5) : dv::shell::Json("main");
    }
    ReplyCapture capture;
    auto request = capture.request(std::string(row.command), std::move(args));
    request.app = &app;
    dv::app::run_command(*dv::app::find_command(row.command), std::move(request));
    const auto settled = capture.wait(std::chrono::seconds(20));
    ASSERT_TRUE(settled) << row.command;
    EXPECT_EQ(settled->error(), refusal) << row.command;
  }
}

// PROFILE connected on a fresh manager whose engine of its kind records,
// every row refused, nothing queried or executed. AFTER_CONNECT runs once the
// session is open (a peer forgetting the login's requests).
template <class AfterConnect>
void expect_refused_on(const dv::profiles::SessionConfig& profile, std::string_view family, AfterConnect after_connect) {
  auto manager = std::make_shared<dv::db::DbManager>();
  auto& recorder = record_engine(*manager, profile.db_type);
  TestApp app;
  app.manage(manager);
  auto h = manager->connect(profile);
  ASSERT_TRUE(h) << h.error().message();
  after_connect();
  expect_every_report_refused(app, dv::shell::Json::parse(dv::db::write_connection_handle(*h)), family);
  EXPECT_TRUE(recorder.queried.empty()) << family;
  EXPECT_TRUE(recorder.executed.empty()) << family;
  (void)manager->disconnect(*h);
}
inline void expect_refused_on(const dv::profiles::SessionConfig& profile, std::string_view family) {
  expect_refused_on(profile, family, [] {});
}

}  // namespace dv::test
