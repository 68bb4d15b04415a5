#include "core/runtime.h"

#include "core/heap.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace dv {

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
  wake_.notify_all();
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
  wake_.notify_one();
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

void Runtime::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      UniqueTask task = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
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
      if (idle_ == threads_ && queue_.empty()) {
        // The last running task ended: what the tasks freed goes back to
        // the system instead of staying in their arenas.
        lock.unlock();
        dv::heap::release_free();
        lock.lock();
      }
      continue;
    }
    if (stopping_) break;
    if (threads_ > limits_.core_threads) {
      const bool timed_out = wake_.wait_for(lock, limits_.idle_timeout) == std::cv_status::timeout;
      if (timed_out && queue_.empty() && threads_ > limits_.core_threads) break;
    } else {
      wake_.wait(lock);
    }
  }
  --idle_;
  --threads_;
  if (threads_ == 0) all_ended_.notify_all();
}

}  // namespace dv
