// The full backup of one database of the test MariaDB, timed from outside
// against mariadb-dump piped into zip:
//
//   dv_bench_dbpack pack DATABASE OUT   the pack of DATABASE at OUT
#include <cstdio>
#include <string>
#include <vector>

#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "dbpack/full_backup.h"
#include "support/bench_env.h"

namespace {

class Outcome final : public dv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    if (payload.contains("status")) last = payload;
  }
  nlohmann::ordered_json last;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3 || args[0] != "pack") {
    std::fprintf(stderr, "usage: dv_bench_dbpack pack DATABASE OUT\n");
    return 2;
  }
  dv::db::DbManager manager;
  auto h = manager.connect(dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB"));
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  Outcome events;
  dv::dbpack::FullBackupRequest request{*h, {args[1]}, args[2], dv::dbpack::default_pack_options()};
  dv::dbpack::run_full_backup_job(dv::jobs::register_job("bench"), events, manager, request);
  (void)manager.disconnect(*h);
  if (events.last.value("status", "") != "completed") {
    std::fprintf(stderr, "%s\n", events.last.dump().c_str());
    return 1;
  }
  return 0;
}
