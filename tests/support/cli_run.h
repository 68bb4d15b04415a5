// The backup program's run in process: its streams captured, its
// environment a table, and stop signals the test sends by hand.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "db/manager/manager.h"
#include "db/manager/unbuilt_engine.h"

namespace dv::test {

// While armed, fire() calls the handler once, as the first signal would.
class ManualStop final : public dv::signals::StopSignals {
 public:
  std::optional<std::string> fire_when_armed;  // a signal that comes as listening starts
  std::optional<std::string> arm_failure;
  std::vector<std::string> events;  // "arm", "disarm", "fired NAME"

  dv::Expected<void> arm(Handler on_first) override {
    std::lock_guard lock(mutex_);
    events.push_back("arm");
    if (arm_failure) return dv::unexpected(*arm_failure);
    handler_ = std::move(on_first);
    if (fire_when_armed) fire_held(*fire_when_armed);
    return {};
  }
  void disarm() override {
    std::lock_guard lock(mutex_);
    events.push_back("disarm");
    handler_ = nullptr;
  }
  // False when nothing listened (the process would have ended).
  bool fire(const std::string& name) {
    std::lock_guard lock(mutex_);
    return fire_held(name);
  }

 private:
  bool fire_held(const std::string& name) {
    if (!handler_) return false;
    Handler h = std::move(handler_);
    handler_ = nullptr;
    events.push_back("fired " + name);
    h(name);
    return true;
  }
  std::mutex mutex_;
  Handler handler_;
};

// A MySQL-kind session without a server: enough for the checks before a
// strategy reaches the database, and for the SSH dump, which never does.
class ServerlessMysql final : public dv::db::UnbuiltEngine {
 public:
  ServerlessMysql() : UnbuiltEngine(dv::db::EngineKind::Mysql) {}
  std::optional<dv::db::DbError> close_failure;
  int closes = 0;

  dv::db::DbResult<dv::db::ConnectionHandle> connect(const dv::profiles::SessionConfig& p) override {
    dv::db::ConnectionHandle h;
    h.session_id = p.id;
    return h;
  }
  dv::db::DbResult<void> disconnect(const dv::db::ConnectionHandle&) override {
    ++closes;
    if (close_failure) return dv::db::db_fail(*close_failure);
    return {};
  }
};

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

// ON_ERR sees each standard-error write as it happens, under the stream's
// lock: it must not write there itself (a signal is sent from another thread).
inline CliRun run_cli_here(std::vector<std::string> args, std::map<std::string, std::string> env,
                           dv::db::DbManager& manager, dv::signals::StopSignals& stop,
                           std::function<void(std::string_view)> on_err = nullptr) {
  CliRun r;
  dv::cli::ConsoleStream out([&](std::string_view t) { r.out += t; });
  dv::cli::ConsoleStream err([&](std::string_view t) {
    r.err += t;
    if (on_err) on_err(t);
  });
  auto lookup = [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  r.code = dv::cli::run_cli({std::move(args), lookup, out, err, manager, stop, dv::Runtime::global()});
  return r;
}

}  // namespace dv::test
