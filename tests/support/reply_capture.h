// Collects the replies of requests built in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/shell/invoke.h"

namespace dv::test {

struct Settled {
  bool ok = false;
  std::string body;  // JSON text: the result, or the error as a JSON string
  std::thread::id thread;
  std::string kind;  // a refusal's kind, as the transports carry it; empty for none

  // The error text of a rejected call.
  std::string error() const { return ok ? std::string() : nlohmann::json::parse(body).get<std::string>(); }
};

class ReplyCapture {
 public:
  dv::shell::InvokeRequest request(std::string name, dv::shell::Json args = dv::shell::Json::object()) {
    dv::shell::InvokeRequest r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.reply = dv::shell::Reply([s = state_](bool ok, std::string body, std::string_view kind) {
      std::lock_guard lock(s->mutex);
      s->settled = Settled{ok, std::move(body), std::this_thread::get_id(), std::string(kind)};
      ++s->count;
      s->cv.notify_all();
    });
    return r;
  }

  std::optional<Settled> now() const {
    std::lock_guard lock(state_->mutex);
    return state_->settled;
  }

  std::optional<Settled> wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, limit, [&] { return state_->settled.has_value(); });
    return state_->settled;
  }

  int count() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Settled> settled;
    int count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The reply of a synchronous command handler, which must settle before it
// returns.
inline Settled call_sync(void (*handler)(dv::shell::InvokeRequest&&), const char* name, dv::shell::Json args) {
  ReplyCapture capture;
  handler(capture.request(name, std::move(args)));
  auto settled = capture.now();
  EXPECT_TRUE(settled.has_value()) << name;
  return settled.value_or(Settled{});
}

// The reply of a handler run with APP's managed state and events, awaited
// (an asynchronous command settles on another thread).
inline Settled call_with_app(dv::shell::AppHandle& app, void (*handler)(dv::shell::InvokeRequest&&), const char* name,
                             dv::shell::Json args, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  ReplyCapture capture;
  auto request = capture.request(name, std::move(args));
  request.app = &app;
  handler(std::move(request));
  auto settled = capture.wait(limit);
  EXPECT_TRUE(settled.has_value()) << name;
  return settled.value_or(Settled{});
}

}  // namespace dv::test
