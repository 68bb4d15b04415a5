// Stop requests for a program that winds a job down instead of dying: while
// armed, the first SIGINT or SIGTERM goes to a handler by name; at every
// other time a stop signal ends the process at once, as by default.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::signals {

class StopSignals {
 public:
  using Handler = std::function<void(std::string_view name)>;
  virtual ~StopSignals() = default;
  // From now on the first stop signal calls ON_FIRST (on a thread of the
  // source's) instead of ending the process; later ones end it. Fails with
  // the reason when the signals cannot be listened to.
  virtual dv::Expected<void> arm(Handler on_first) = 0;
  // Back to ending the process. No handler call runs once this returns.
  virtual void disarm() = 0;
};

// The process's own, installed first thing in main, before any other
// thread: it blocks both signals in the calling thread, so every thread
// started later inherits the block and one listener thread takes them by
// sigwait. It also ignores SIGPIPE, so a closed output fails a write
// instead. It lives until the process ends.
class ProcessStopSignals final : public StopSignals {
 public:
  static ProcessStopSignals& install();
  ProcessStopSignals(const ProcessStopSignals&) = delete;
  ProcessStopSignals& operator=(const ProcessStopSignals&) = delete;

  dv::Expected<void> arm(Handler on_first) override;
  void disarm() override;

 private:
  ProcessStopSignals();
  ~ProcessStopSignals() override = default;
  void listen();

  std::mutex mutex_;
  Handler handler_;  // set while armed and no signal has come
  std::string failure_;  // why there is no listener
};

}  // namespace dv::signals
