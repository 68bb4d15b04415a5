// The full backup of one database of the test MariaDB and the restore of
// its pack, timed from outside against mariadb-dump piped into zip and the
// mariadb client reading the dump:
//
//   dv_bench_dbpack pack DATABASE OUT   the pack of DATABASE at OUT
//   dv_bench_dbpack restore PACK        PACK restored over what is there
//   dv_bench_dbpack inspect PACK        PACK's inspection, no server
#include <cstdio>
#include <string>
#include <vector>

#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "dbpack/full_backup.h"
#include "dbpack/pack_load.h"
#include "dbpack/restore_job.h"
#include "support/bench_env.h"

namespace {

class Outcome final : public dv::EventSink {
 public:
  // The closing event: a restore's steps carry a step id.
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    if (payload.contains("status") && !payload.contains("stepId")) last = payload;
  }
  nlohmann::ordered_json last;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool pack = args.size() == 3 && args[0] == "pack";
  if (!pack && !(args.size() == 2 && (args[0] == "restore" || args[0] == "inspect"))) {
    std::fprintf(stderr, "usage: dv_bench_dbpack pack DATABASE OUT | restore PACK | inspect PACK\n");
    return 2;
  }
  if (args[0] == "inspect") {
    auto inspected = dv::dbpack::load_pack(args[1]);
    if (!inspected) std::fprintf(stderr, "%s\n", inspected.error().c_str());
    return inspected ? 0 : 1;
  }
  dv::db::DbManager manager;
  auto profile = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  dv::bench::use_bench_transport(profile);
  auto h = manager.connect(profile);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  Outcome events;
  if (pack) {
    dv::dbpack::FullBackupRequest request{*h, {args[1]}, args[2], dv::dbpack::default_pack_options()};
    dv::dbpack::run_full_backup_job(dv::jobs::register_job("bench"), events, manager, request);
  } else {
    dv::dbpack::RestoreOptions options;
    options.drop_existing = true;
    dv::dbpack::run_restore_job(dv::jobs::register_job("bench"), events, manager, {*h, args[1], options});
  }
  (void)manager.disconnect(*h);
  if (events.last.value("status", "") != "completed") {
    std::fprintf(stderr, "%s\n", events.last.dump().c_str());
    return 1;
  }
  return 0;
}
