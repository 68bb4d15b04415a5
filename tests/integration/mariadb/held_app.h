// An application that holds a job at its first event of one name until the
// test, having done what it must meanwhile (a cancel), releases it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/manager/manager.h"
#include "platform/shell/invoke.h"

namespace dv::test {

class HeldApp final : public dv::shell::AppHandle {
 public:
  HeldApp(std::shared_ptr<dv::db::DbManager> manager, std::string event) : event_(std::move(event)) {
    state_.manage(std::move(manager));
  }
  void emit(std::string_view event, const dv::shell::Json&) override {
    if (event != event_) return;
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  const dv::shell::ManagedState& state() const override { return state_; }
  void wait_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::string event_;
  dv::shell::ManagedState state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

}  // namespace dv::test
