// The studio's memory after large replies: ROUNDS rounds of CONCURRENT
// run_query tasks on the worker pool (as the page's queries run), each of the
// 200,000-row table that dv_bench_mysql_run_query --setup made, their reply
// texts dropped once written. Prints the resident size idle before, at the
// peak, and idle again after each round and at the end. Given DATABASE, a
// full backup of it and the restore of that pack over it follow, each a job
// on the pool as the page starts them, with the idle size after each.
//
//   dv_bench_memory [ROUNDS [CONCURRENT [DATABASE]]]   (defaults 4 and 7)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/runtime.h"
#include "dbpack/full_backup.h"
#include "dbpack/restore_job.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

namespace {

// Resident and peak resident size in MiB, from /proc.
std::pair<double, double> rss_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  double rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024;
  }
  return {rss, peak};
}

// Waits for a job's closing event: the one without a restore step's id.
class JobEnd final : public dv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    if (!payload.contains("status") || payload.contains("stepId")) return;
    std::lock_guard lock(mutex_);
    status_ = payload.value("status", "");
    ended_.notify_all();
  }
  std::string wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return !status_.empty(); });
    return std::exchange(status_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::string status_;
};

// The resident size that is not mapped files: what the code holds, apart
// from the libraries' pages a first use read in.
double anon_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 4;
  const int concurrent = argc > 2 ? std::stoi(argv[2]) : 7;
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  dv::Runtime& pool = dv::Runtime::global();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double idle = rss_mib().first;
  std::printf("idle before: %.1f MiB, %.1f MiB anonymous\n", idle, anon_mib());
  std::mutex mutex;
  std::condition_variable done;
  std::size_t bytes = 0;
  double after = idle;
  for (int r = 0; r < rounds; ++r) {
    int left = concurrent;
    for (int i = 0; i < concurrent; ++i) {
      pool.spawn([&] {
        auto json = m.run_query_json(*h, "SELECT * FROM wide ORDER BY id", std::string("dv_bench"));
        std::lock_guard lock(mutex);
        if (json) bytes = json->size();
        if (--left == 0) done.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return left == 0; });
    lock.unlock();
    // The pool's threads finish their tasks' last frees, then sit idle.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    after = rss_mib().first;
    std::printf("round %d: idle after %.1f MiB, %.1f MiB anonymous\n", r + 1, after, anon_mib());
  }
  if (argc > 3) {
    const std::string database = argv[3];
    const std::string pack = "/tmp/dv_bench_memory_" + std::to_string(::getpid()) + ".dbpack";
    JobEnd events;
    pool.spawn([&] {
      dv::dbpack::FullBackupRequest request{*h, {database}, pack, dv::dbpack::default_pack_options()};
      dv::dbpack::run_full_backup_job(dv::jobs::register_job("bench-pack"), events, m, request);
    });
    const std::string packed = events.wait();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("full backup (%s): idle after %.1f MiB, %.1f MiB anonymous\n", packed.c_str(), rss_mib().first,
                anon_mib());
    pool.spawn([&] {
      dv::dbpack::RestoreOptions options;
      options.drop_existing = true;
      dv::dbpack::run_restore_job(dv::jobs::register_job("bench-restore"), events, m, {*h, pack, options});
    });
    const std::string restored = events.wait();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("restore (%s): idle after %.1f MiB, %.1f MiB anonymous\n", restored.c_str(), rss_mib().first,
                anon_mib());
    ::unlink(pack.c_str());
  }
  const auto [now, peak] = rss_mib();
  std::printf("reply %.1f MiB; idle before %.1f MiB, peak %.1f MiB, idle after %.1f MiB (%.0f%% of idle)\n",
              static_cast<double>(bytes) / 1048576, idle, peak, now, 100.0 * now / idle);
  return 0;
}
