// The studio's memory after large replies: ROUNDS rounds of CONCURRENT
// run_query tasks on the worker pool (as the page's queries run), each of the
// 200,000-row table that dv_bench_mysql_run_query --setup made, their reply
// texts dropped once written. Prints the resident size idle before, at the
// peak, and idle again after each round and at the end.
//
//   dv_bench_memory [ROUNDS [CONCURRENT]]   (defaults 4 and 7)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/runtime.h"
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
  std::printf("idle before: %.1f MiB\n", idle);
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
    std::printf("round %d: idle after %.1f MiB\n", r + 1, after);
  }
  const auto [now, peak] = rss_mib();
  std::printf("reply %.1f MiB; idle before %.1f MiB, peak %.1f MiB, idle after %.1f MiB (%.0f%% of idle)\n",
              static_cast<double>(bytes) / 1048576, idle, peak, now, 100.0 * now / idle);
  return 0;
}
