#include "core/runtime.h"

#include "core/heap.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace dv {

std::string thrown_text(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return std::string("Bilinmeyen hata: ") + e.what();
  } catch (...) {
    return "Bilinmeyen hata";
  }
}

Runtime::Limits Runtime::default_limits() {
  const std::size_t cores = std::thread::hardware_concurrency();
  const std::size_t core_threads = std::max<std::size_t>(16, 4 * cores);
  return {core_threads, std::max<std::size_t>(256, core_threads), std::chrono::seconds(10)};
}

Runtime::Runtime(Limits limits) : limits_(limits) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < limits_.core_threads; ++i) {
    try {
      start_thread();
    } catch (const std::system_error&) {
      // Started threads already use this object: keep them, grow later.
      if (threads_ == 0) throw;
      break;
    }
  }
}

Runtime::~Runtime() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (Waiter* w : waiting_) w->cv.notify_one();
  all_ended_.wait(lock, [this] { return threads_ == 0; });
}

Runtime& Runtime::global() {
  static Runtime* const runtime = [] {
    dv::heap::configure();
    return new Runtime();
  }();
  return *runtime;
}

void Runtime::spawn(UniqueTask task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // Every queued task needs a thread of its own: an idle one, or a new one.
  if (queue_.size() > idle_ && threads_ < limits_.max_threads) {
    try {
      start_thread();
    } catch (const std::system_error&) {
      // Out of threads: the task waits for a busy one to come free.
      if (threads_ == 0) throw;
    }
  }
  wake_one();
}

std::size_t Runtime::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void Runtime::start_thread() {
  std::thread([this] { work(); }).detach();
  ++threads_;
  ++idle_;  // a starting thread is free for the queue already
}

void Runtime::wake_one() {
  if (waiting_.empty()) return;
  Waiter* w = waiting_.back();
  waiting_.pop_back();
  w->woken = true;
  w->cv.notify_one();
}

void Runtime::ask_to_trim() {
  for (Waiter* w : waiting_) {
    if (!w->ran) continue;
    w->trim = true;
    w->cv.notify_one();
  }
}

void Runtime::give_back_memory() {
  {
    std::lock_guard lock(mutex_);
    for (Waiter* w : waiting_) {
      w->trim = true;
      w->cv.notify_one();
    }
  }
  dv::heap::release_free_pages();
  dv::heap::release_arena_top();
}

bool Runtime::wait(std::unique_lock<std::mutex>& lock, Waiter& me, std::optional<std::chrono::milliseconds> limit) {
  me.woken = false;
  waiting_.push_back(&me);
  const auto done = [&] { return me.woken || me.trim || stopping_; };
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  for (;;) {
    if (limit) {
      if (!me.cv.wait_until(lock, deadline, done)) break;
    } else {
      me.cv.wait(lock, done);
    }
    if (me.woken || stopping_) break;
    // Still in its place among the waiting: the order of their warm caches
    // stays, and a task that comes meanwhile finds it once this is done.
    me.trim = false;
    me.ran = false;
    lock.unlock();
    dv::heap::release_arena_top();
    dv::heap::release_unused_stack();
    lock.lock();
  }
  if (!me.woken) std::erase(waiting_, &me);
  return me.woken;
}

void Runtime::work() {
  Waiter me;
  bool last = false;  // this thread ran the last task that was running
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      UniqueTask task = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      me.trim = false;  // woken for a task as it was asked: the next idle period asks again
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        // A task that throws must not take its worker (and the process) down.
        std::fprintf(stderr, "Dravolin: görev hata ile bitti: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "Dravolin: görev hata ile bitti\n");
      }
      task = UniqueTask();  // release what the task owns before taking the lock
      lock.lock();
      ++idle_;
      ++ended_;
      me.ran = true;
      last = idle_ == threads_ && queue_.empty();
      continue;
    }
    if (stopping_) break;
    if (last) {
      // What the tasks freed goes back to the system instead of staying in
      // their arenas, once the pool has stayed idle a moment: commands come
      // in runs, and each would otherwise fault the freed pages back in.
      // This worker gives back the free pages of every arena, and each one
      // that ran a task its own arena's free top, which only it can.
      last = false;
      const std::uint64_t seen = ended_;
      if (wait(lock, me, kReleaseDelay) || stopping_ || ended_ != seen || idle_ != threads_) continue;
      ask_to_trim();
      me.ran = false;
      lock.unlock();
      dv::heap::release_free_pages();
      dv::heap::release_arena_top();
      dv::heap::release_unused_stack();
      lock.lock();
      continue;
    }
    if (threads_ > limits_.core_threads) {
      const bool woken = wait(lock, me, limits_.idle_timeout);
      if (!woken && queue_.empty() && threads_ > limits_.core_threads) break;
    } else {
      wait(lock, me, std::nullopt);
    }
  }
  --idle_;
  --threads_;
  if (threads_ == 0) all_ended_.notify_all();
}

}  // namespace dv
