// The thread that runs synchronous commands and window work: the GTK main
// loop in the window, a plain task queue without a display.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace dv::shell {

class MainLoop {
 public:
  using Task = std::function<void()>;
  virtual ~MainLoop() = default;
  // Safe from any thread; tasks run one at a time, in order, on the loop.
  virtual void post(Task task) = 0;
  // Runs on the calling thread until quit; returns the status given to quit.
  virtual int run() = 0;
  // Safe from any thread.
  virtual void quit(int status) = 0;
};

class QueueMainLoop final : public MainLoop {
 public:
  void post(Task task) override;
  int run() override;
  void quit(int status) override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool quit_ = false;
  int status_ = 0;
};

// Only when built with GTK and a display can be opened.
std::unique_ptr<MainLoop> make_gtk_main_loop();

}  // namespace dv::shell
