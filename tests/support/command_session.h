// Commands called the way the page calls them, through the dispatcher, on
// sessions opened by the connect command of a manager of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::test {

class CommandSession {
 public:
  using Json = dv::shell::Json;

  CommandSession() { app_.manage(manager_); }
  ~CommandSession() {
    for (const auto& id : sessions_) {
      dv::db::ConnectionHandle h;
      h.session_id = id;
      (void)manager_->disconnect(h);
    }
  }
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  Settled invoke(const char* name, Json args) {
    ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    const auto* entry = dv::app::find_command(name);
    EXPECT_NE(entry, nullptr) << name;
    if (!entry) return {};
    dv::app::run_command(*entry, std::move(request));
    auto settled = capture.wait(std::chrono::seconds(40));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(Settled{});
  }
  // The handle of a session of PROFILE (closed with this object), or null.
  Json connect(const Json& profile) {
    const auto connected = invoke("connect", {{"session", profile}});
    EXPECT_TRUE(connected.ok) << connected.body;
    if (!connected.ok) return Json();
    sessions_.push_back(profile["id"]);
    Json handle = Json::parse(connected.body);
    if (first_.is_null()) first_ = handle;
    return handle;
  }
  // The reply of a command that must succeed, or fail; the handle of the
  // first session connected unless ARGS names one.
  Json ok(const char* name, Json args) {
    add_handle(args);
    const auto r = invoke(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  std::string refused(const char* name, Json args) {
    add_handle(args);
    const auto r = invoke(name, std::move(args));
    EXPECT_FALSE(r.ok) << name << ": " << r.body;
    return r.error();
  }
  dv::db::DbManager& manager() { return *manager_; }
  // The first session's handle, as ok() and refused() pass it.
  const Json& handle() const { return first_; }

 private:
  void add_handle(Json& args) {
    if (!args.contains("handle") && !first_.is_null()) args["handle"] = first_;
  }

  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  TestApp app_;
  std::vector<std::string> sessions_;
  Json first_;
};

}  // namespace dv::test
