// The client dump of one database, timed from outside against
// mariadb-dump | zstd and mydumper on the same tables:
//
//   dv_bench_client_dump dump DATABASE TARGET gzip|zstd PARALLEL
//   dv_bench_client_dump kill DATABASE TARGET gzip|zstd TABLE
//       the same, killed (SIGKILL) at TABLE's first chunk; a dump
//       afterwards resumes, and prints the tables it read
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backup/client_dump/client_dump.h"
#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "support/bench_env.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 5 || (args[0] != "dump" && args[0] != "kill")) {
    std::fprintf(stderr, "usage: see the comment at the top of client_dump_bench.cpp\n");
    return 2;
  }
  dv::db::DbManager manager;
  auto profile = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  dv::bench::use_bench_transport(profile);
  auto h = manager.connect(profile);
  if (!h) return fail(h.error().message());
  dv::backup::LocalBackupOptions options;
  options.strategy = dv::backup::StrategyKind::M1ClientDump;
  options.databases = {args[1]};
  options.target_dir = args[2];
  options.compression = args[3] == "zstd" ? dv::backup::BackupCompression::Zstd : dv::backup::BackupCompression::Gzip;
  options.retention.keep_last = 1;
  const bool kill = args[0] == "kill";
  if (!kill) options.parallel_tables = static_cast<std::uint32_t>(std::stoul(args[4]));
  auto job = dv::jobs::register_job("bench");
  std::mutex mutex;
  std::set<std::string> read;
  auto sink = [&](const dv::backup::LocalBackupProgress& p) -> dv::Expected<void> {
    if (kill && p.table == args[4] && p.rows_done > 0) ::raise(SIGKILL);
    if (p.rows_done > 0) {
      std::lock_guard lock(mutex);
      read.insert(p.table);
    }
    return {};
  };
  auto done = dv::backup::run_client_dump(sink, job, manager, *h, options);
  if (!done) return fail(done.error());
  std::string tables;
  for (const auto& t : read) tables += (tables.empty() ? "" : " ") + t;
  std::fprintf(stderr, "size: %llu, tables read: %s\n",
               static_cast<unsigned long long>(done->front().file_size_bytes), tables.c_str());
  return 0;
}
