#include "platform/signals/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "platform/folders/user_folders.h"

namespace dv::signals {

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The default action of SIG, taken in this thread.
[[noreturn]] void die_by(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  pthread_kill(pthread_self(), sig);
  _exit(128 + sig);
}

}  // namespace

ProcessStopSignals::ProcessStopSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = stop_set();
  if (const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    failure_ = dv::folders::system_error_text(rc);
    return;
  }
  try {
    std::thread([this] { listen(); }).detach();
  } catch (const std::system_error& e) {
    failure_ = dv::folders::system_error_text(e.code().value());
    // Nobody would take them: let them end the process as before.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

ProcessStopSignals& ProcessStopSignals::install() {
  // Never destroyed: the listener uses it until the process ends.
  static ProcessStopSignals* const signals = new ProcessStopSignals();
  return *signals;
}

dv::Expected<void> ProcessStopSignals::arm(Handler on_first) {
  if (!failure_.empty()) return dv::unexpected(failure_);
  std::lock_guard lock(mutex_);
  handler_ = std::move(on_first);
  return {};
}

void ProcessStopSignals::disarm() {
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
}

void ProcessStopSignals::listen() {
  const sigset_t set = stop_set();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    std::unique_lock lock(mutex_);
    if (!handler_) {
      lock.unlock();
      die_by(sig);
    }
    // Only the first one is taken: a second ends the process.
    Handler first = std::move(handler_);
    handler_ = nullptr;
    first(sig == SIGTERM ? "SIGTERM" : "SIGINT");
  }
}

}  // namespace dv::signals
