#include "app/dispatch/dispatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/command_table.h"
#include "support/reply_capture.h"

namespace {

using namespace std::chrono_literals;
using dv::app::CommandEntry;
using dv::app::CommandKind;
using dv::app::run_command;
using dv::shell::InvokeRequest;
using dv::shell::Json;

// A switch the test flips while a handler waits on it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  bool wait(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

Gate slow_gate;
Gate fast_gate;

void reply_with_name_after_gate(InvokeRequest&& request) {
  Gate& gate = request.name == "slow_test" ? slow_gate : fast_gate;
  if (!gate.wait()) return request.reply.reject("gate never opened");
  request.reply.resolve(Json(request.name));
}

void reply_with_name(InvokeRequest&& request) { request.reply.resolve(Json(request.name)); }

void throw_runtime_error(InvokeRequest&&) { throw std::runtime_error("boom"); }
void throw_int(InvokeRequest&&) { throw 7; }
// A server message in a legacy code page: the reply cannot write it.
void reject_with_latin1(InvokeRequest&& request) { request.reply.reject("Tablo bulunamad\xfd"); }

TEST(Dispatch, SynchronousCommandRepliesOnTheCallingThreadBeforeReturning) {
  dv::test::ReplyCapture capture;
  run_command({"sync_test", CommandKind::sync, reply_with_name}, capture.request("sync_test"));
  const auto settled = capture.now();
  ASSERT_TRUE(settled.has_value());
  EXPECT_TRUE(settled->ok);
  EXPECT_EQ(settled->body, "\"sync_test\"");
  EXPECT_EQ(settled->thread, std::this_thread::get_id());
}

TEST(Dispatch, AsynchronousCommandRepliesFromItsTaskAfterReturning) {
  fast_gate.reset();
  dv::test::ReplyCapture capture;
  run_command({"fast_test", CommandKind::async, reply_with_name_after_gate}, capture.request("fast_test"));
  // Returned while the handler still waits: nothing has been answered.
  EXPECT_FALSE(capture.now().has_value());
  fast_gate.open();
  const auto settled = capture.wait();
  ASSERT_TRUE(settled.has_value());
  EXPECT_TRUE(settled->ok);
  EXPECT_EQ(settled->body, "\"fast_test\"");
  EXPECT_NE(settled->thread, std::this_thread::get_id());
}

TEST(Dispatch, AsynchronousRepliesComeInTheOrderTheTasksEnd) {
  slow_gate.reset();
  fast_gate.reset();
  std::mutex order_mutex;
  std::vector<std::string> order;
  auto request = [&](const std::string& name) {
    InvokeRequest r;
    r.name = name;
    r.reply = dv::shell::Reply([&order_mutex, &order, name](bool, std::string) {
      std::lock_guard lock(order_mutex);
      order.push_back(name);
    });
    return r;
  };
  run_command({"slow_test", CommandKind::async, reply_with_name_after_gate}, request("slow_test"));
  run_command({"fast_test", CommandKind::async, reply_with_name_after_gate}, request("fast_test"));
  fast_gate.open();
  auto settled_count = [&] {
    std::lock_guard lock(order_mutex);
    return order.size();
  };
  for (int i = 0; i < 500 && settled_count() < 1; ++i) std::this_thread::sleep_for(10ms);
  slow_gate.open();
  for (int i = 0; i < 500 && settled_count() < 2; ++i) std::this_thread::sleep_for(10ms);
  std::lock_guard lock(order_mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"fast_test", "slow_test"}));
}

TEST(Dispatch, ErrorTextThatIsNotUtf8KeepsItsReadablePart) {
  for (const auto kind : {CommandKind::sync, CommandKind::async}) {
    dv::test::ReplyCapture capture;
    run_command({"latin1_test", kind, reject_with_latin1}, capture.request("latin1_test"));
    const auto settled = capture.wait();
    ASSERT_TRUE(settled.has_value());
    EXPECT_FALSE(settled->ok);
    EXPECT_EQ(settled->error(), "Tablo bulunamad\xEF\xBF\xBD");
  }
}

TEST(Dispatch, HandlerThatThrowsStillAnswersItsCall) {
  const struct {
    dv::app::CommandHandler handler;
    const char* text;
  } cases[] = {
      {throw_runtime_error, "Bilinmeyen hata: boom"},
      {throw_int, "Bilinmeyen hata: throw_test"},
  };
  for (const auto& c : cases) {
    for (const auto kind : {CommandKind::sync, CommandKind::async}) {
      dv::test::ReplyCapture capture;
      run_command({"throw_test", kind, c.handler}, capture.request("throw_test"));
      const auto settled = capture.wait();
      ASSERT_TRUE(settled.has_value()) << c.text;
      EXPECT_EQ(settled->error(), c.text);
    }
  }
}

}  // namespace
