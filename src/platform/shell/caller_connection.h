// The page's connection a call came on, for a job that outlives its call
// (an export fed in parts): when the page goes without ending the job, the
// job ends with its connection.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace dv::shell {

class CallerConnection {
 public:
  // F runs once the connection has closed, on the thread that saw it
  // close; at once when it has already.
  void on_close(std::function<void()> f) {
    {
      std::lock_guard hold(lock_);
      if (!closed_) {
        waiting_.push_back(std::move(f));
        return;
      }
    }
    f();
  }

  // The connection has closed: what waits for that runs now, once.
  void closed() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard hold(lock_);
      if (closed_) return;
      closed_ = true;
      now.swap(waiting_);
    }
    for (auto& f : now) f();
  }

 private:
  std::mutex lock_;
  bool closed_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace dv::shell
