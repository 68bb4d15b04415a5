/*
 * Producers queue tasks under one mutex, and the thread in run takes them out in order until quit.
 */
#include "platform/shell/main_loop.h"

namespace dv::shell {

void QueueMainLoop::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

int QueueMainLoop::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
    // Checked before the queue, so tasks still waiting at quit do not run.
    if (quit_) return status_;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The task may itself call post or quit, which lock mutex_.
    lock.unlock();
    task();
    task = nullptr;  // captured state dies off the lock
    lock.lock();
  }
}

void QueueMainLoop::quit(int status) {
  {
    std::lock_guard lock(mutex_);
    // The first quit's status stands.
    if (!quit_) status_ = status;
    quit_ = true;
  }
  wake_.notify_all();
}

}  // namespace dv::shell
