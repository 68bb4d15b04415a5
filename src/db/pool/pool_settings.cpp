/*
 * Fixes the limits of an engine's connection pool and runs one shared background thread that
 * sweeps it. Callers register tasks; about every 30 seconds the thread runs them and keeps those
 * that return true. Code that closes connections raises a flag, and the next pass to see it has
 * the runtime give memory back.
 */
#include "db/pool/blocking_pool.h"

#include <atomic>
#include <thread>

#include "core/runtime.h"

namespace dv::db {

std::chrono::milliseconds pool_acquire_timeout(std::uint32_t timeout_s) {
  // A timeout of 0, 1 or 2 becomes 3 s, while 10 stays 10 s.
  return std::chrono::seconds(std::max<std::uint32_t>(timeout_s, 3));
}

PoolSettings engine_pool_settings(std::uint32_t timeout_s) {
  PoolSettings s;
  s.max_size = 5;
  s.min_idle = 0;
  s.acquire_timeout = pool_acquire_timeout(timeout_s);
  s.idle_timeout = std::chrono::seconds(600);
  s.max_lifetime = std::chrono::seconds(1800);
  s.test_before_acquire = true;
  return s;
}

const char* pool_closed_text() { return "Bağlantı havuzu kapatıldı"; }
const char* pool_timeout_text() { return "Havuzda bağlantı beklenirken zaman aşımı"; }

namespace {

// Read and cleared in one exchange, so a close that lands during the memory trim stays noted for
// the next pass.
std::atomic<bool> connections_closed{false};

struct Reaper {
  std::mutex mutex;
  std::vector<std::function<bool()>> tasks;
  bool started = false;

  void run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      std::vector<std::function<bool()>> now;
      {
        std::lock_guard lock(mutex);
        // Tasks registered while this pass runs land in the emptied list, and the survivors are
        // appended behind them.
        now.swap(tasks);
      }
      // Outside the lock: a task closes connections.
      std::vector<std::function<bool()>> keep;
      for (auto& t : now)
        if (t()) keep.push_back(std::move(t));
      {
        std::lock_guard lock(mutex);
        for (auto& t : keep) tasks.push_back(std::move(t));
      }
      // A connection closed ten minutes after the last command frees its
      // buffers long after the runtime's own trim.
      if (connections_closed.exchange(false)) dv::Runtime::global().give_back_memory();
    }
  }
};

Reaper& reaper() {
  static Reaper* r = new Reaper;  // never destroyed: its thread outlives main
  return *r;
}

}  // namespace

void pool_connections_closed() { connections_closed.store(true); }

void pool_reaper_watch(std::function<bool()> reap) {
  Reaper& r = reaper();
  std::lock_guard lock(r.mutex);
  r.tasks.push_back(std::move(reap));
  // Checked and set under the mutex, so two first callers cannot both start a thread.
  if (!r.started) {
    r.started = true;
    std::thread([&r] { r.run(); }).detach();
  }
}

}  // namespace dv::db
