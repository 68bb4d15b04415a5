// The worker pool on which asynchronous commands and long jobs run as
// detached tasks. Tasks may block on a database client for a long time, so the
// pool keeps a generous number of threads and grows past it while every thread
// is busy: a few slow queries never hold back the rest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace dv {

// A move-only callable: tasks often own a request whose reply cannot be copied.
class UniqueTask {
 public:
  UniqueTask() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueTask>>>
  UniqueTask(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() { impl_->call(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : fn(std::move(f)) {}
    explicit Impl(const F& f) : fn(f) {}
    void call() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

class Runtime {
 public:
  struct Limits {
    std::size_t core_threads;   // started at once, kept while idle
    std::size_t max_threads;    // the pool grows up to this while all are busy
    std::chrono::milliseconds idle_timeout;  // an extra thread retires after this
  };
  // max(16, 4 * cores) threads kept, up to 256 while busy.
  static Limits default_limits();

  explicit Runtime(Limits limits = default_limits());
  // Runs what is still queued, then waits for every thread to end.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide pool, created on first use. It is never torn down: at
  // exit the process must not wait for a task blocked on a server.
  static Runtime& global();

  // Runs the task on a worker thread. Nothing waits for it and nothing can
  // cancel it from here.
  void spawn(UniqueTask task);

  // Gives back memory freed outside the tasks: every arena's free pages, and
  // each waiting worker its own arena's free top.
  void give_back_memory();

  std::size_t thread_count() const;
  const Limits& limits() const { return limits_; }

 private:
  static constexpr std::chrono::milliseconds kReleaseDelay{200};

  // A worker waiting for a task.
  struct Waiter {
    std::condition_variable cv;
    bool woken = false;
    bool ran = false;   // ran a task since it last gave back its arena's top and its stack
    bool trim = false;  // asked to give them back: the pool has gone idle
  };

  void start_thread();  // caller holds mutex_
  void work();
  // Hands the queue's news to the worker that began waiting last: its
  // caches and its allocator arena are the warm ones. Caller holds mutex_.
  void wake_one();
  // Asks every waiting worker that ran a task to give back its arena's free
  // top (only a thread of the arena can) and the stack pages its tasks
  // touched below where it waits. Caller holds mutex_.
  void ask_to_trim();
  // Waits until woken (true), or stopping or past LIMIT (false); gives back
  // its arena's free top when asked meanwhile.
  bool wait(std::unique_lock<std::mutex>& lock, Waiter& me, std::optional<std::chrono::milliseconds> limit);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable all_ended_;
  std::deque<UniqueTask> queue_;
  std::vector<Waiter*> waiting_;  // most recent last
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;  // threads not running a task, starting ones included
  std::uint64_t ended_ = 0;  // tasks finished so far
  bool stopping_ = false;
};

// The text a job's completion carries for what its body threw.
std::string thrown_text(const std::exception_ptr& thrown);

// BODY's result, or what it threw as an error of that result: a job runs
// its body through this so that it ends with its completion event whatever
// happens inside. BODY's result takes an Unexpected<std::string>.
//
//   auto run = dv::run_catching([&] { return run_backup_strategy(...); });
//   events.emit("...-complete", run ? ok(*run) : failed(run.error()));
template <class F>
auto run_catching(F&& body) -> std::invoke_result_t<F&> {
  try {
    return body();
  } catch (...) {
    return Unexpected<std::string>{thrown_text(std::current_exception())};
  }
}

}  // namespace dv
