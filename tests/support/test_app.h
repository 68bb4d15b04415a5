// An application handle for tests: managed state set by the test, events
// recorded in the order they were sent.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/invoke.h"

namespace dv::test {

class TestApp final : public dv::shell::AppHandle {
 public:
  struct Event {
    std::string name;
    dv::shell::Json payload;
  };

  template <class T>
  void manage(std::shared_ptr<T> value) { state_.manage(std::move(value)); }

  void emit(std::string_view event, const dv::shell::Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  const dv::shell::ManagedState& state() const override { return state_; }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  dv::shell::ManagedState state_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace dv::test
