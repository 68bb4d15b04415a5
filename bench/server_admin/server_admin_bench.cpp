// The server panels' commands through the dispatcher, as the page calls
// them, timed from outside against the mariadb client running the same
// statements.
//
//   dv_bench_server_admin COMMAND ROUNDS   runs COMMAND (list_variables,
//                                          get_command_counters or
//                                          get_processlist) ROUNDS times
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatch/command_table.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "support/bench_env.h"

namespace {

class BenchApp final : public dv::shell::AppHandle {
 public:
  void emit(std::string_view, const dv::shell::Json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }
  dv::shell::ManagedState state_;
};

// The reply's length, or none after printing the error.
std::optional<std::size_t> call(BenchApp& app, const char* name, dv::shell::Json args) {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::pair<bool, std::string>> settled;
  dv::shell::InvokeRequest r;
  r.name = name;
  r.args = std::move(args);
  r.app = &app;
  r.reply = dv::shell::Reply([&](bool ok, std::string body) {
    std::lock_guard lock(mutex);
    settled.emplace(ok, std::move(body));
    cv.notify_one();
  });
  dv::app::run_command(*dv::app::find_command(name), std::move(r));
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return settled.has_value(); });
  if (!settled->first) {
    std::fprintf(stderr, "%s: %s\n", name, settled->second.c_str());
    return std::nullopt;
  }
  return settled->second.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dv_bench_server_admin COMMAND ROUNDS\n");
    return 2;
  }
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};  // plain, as the client below reads
  auto manager = std::make_shared<dv::db::DbManager>();
  BenchApp app;
  app.state_.manage(manager);
  auto h = manager->connect(p);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  const auto handle = dv::shell::Json::parse(dv::db::write_connection_handle(*h));
  const int rounds = std::stoi(argv[2]);
  std::size_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    auto n = call(app, argv[1], {{"handle", handle}});
    if (!n) return 1;
    bytes += *n;
  }
  std::printf("%s x %d: %zu reply bytes\n", argv[1], rounds, bytes);
  (void)manager->disconnect(*h);
  return 0;
}
