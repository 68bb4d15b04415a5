// One command handed to its handler as the page sends it, for the benches
// that time commands over a live session.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "platform/shell/invoke.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

namespace dv::bench {

class BenchApp final : public dv::shell::AppHandle {
 public:
  explicit BenchApp(std::shared_ptr<dv::db::DbManager> m) { state_.manage(std::move(m)); }
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }

 private:
  dv::shell::ManagedState state_;
};

// The reply body once the command settles, or none (said on stderr).
inline std::optional<std::string> invoke(BenchApp& app, void (*handler)(dv::shell::InvokeRequest&&),
                                         const char* name, nlohmann::ordered_json args) {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::pair<bool, std::string>> reply;
  dv::shell::InvokeRequest req;
  req.name = name;
  req.args = std::move(args);
  req.app = &app;
  req.reply = dv::shell::Reply([&](bool ok, std::string body) {
    std::lock_guard lock(mutex);
    reply.emplace(ok, std::move(body));
    cv.notify_all();
  });
  handler(std::move(req));
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return reply.has_value(); });
  if (!reply->first) {
    std::fprintf(stderr, "%s: %s\n", name, reply->second.c_str());
    return std::nullopt;
  }
  return std::move(reply->second);
}

// A plain session on the test MariaDB, as the page holds one.
struct CommandSession {
  std::shared_ptr<dv::db::DbManager> manager;
  dv::db::ConnectionHandle handle;
  nlohmann::ordered_json handle_json;
  BenchApp app;
};

// A session on PROFILE, or none (said on stderr).
inline std::unique_ptr<CommandSession> connect_session(const dv::profiles::SessionConfig& profile) {
  auto m = std::make_shared<dv::db::DbManager>();
  auto h = connect_or_say(*m, profile);
  if (!h) return nullptr;
  auto handle_json = nlohmann::ordered_json::parse(dv::db::write_connection_handle(*h));
  return std::unique_ptr<CommandSession>(new CommandSession{m, *h, std::move(handle_json), BenchApp(m)});
}

// Connected, or none (said on stderr).
inline std::unique_ptr<CommandSession> connect_mariadb_session() {
  auto p = server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the client reads plain too
  return connect_session(p);
}

}  // namespace dv::bench
