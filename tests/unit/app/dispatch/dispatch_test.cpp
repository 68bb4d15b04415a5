/*
 * Tests how a command call gets from request to reply: on which thread it runs, in what order
 * replies come, and what happens when a handler throws. Small handlers passed straight to
 * `run_command` isolate the sync and async paths, while the later tests send real file commands
 * through `dispatch_command`. Replies arrive through `ReplyCapture`, which can be read at once or
 * waited on and also records the replying thread. Two global gates hold async handlers back, so
 * tests using them must reset them before starting a command. Lane order is checked first on
 * `CallLanes` alone, then through complete exports.
 */
#include "app/dispatch/dispatch.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/call_lanes.h"
#include "app/dispatch/command_table.h"
#include "core/runtime.h"
#include "support/files.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"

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
  // The flag stays set, so a handler that starts waiting after this call passes straight through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Returns false when the limit runs out, so a gate left closed ends in a failed test and not a
  // stuck worker. The predicate covers wakeups that come without `open`.
  bool wait(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// At namespace scope because the handlers below are plain functions and cannot capture a gate.
Gate slow_gate;
Gate fast_gate;

void reply_with_name_after_gate(InvokeRequest&& request) {
  // Any name other than `slow_test` waits on the fast gate.
  Gate& gate = request.name == "slow_test" ? slow_gate : fast_gate;
  // A timeout still answers the call, so the waiting test sees a rejection with a reason.
  if (!gate.wait()) return request.reply.reject("gate never opened");
  request.reply.resolve(Json(request.name));
}

void reply_with_name(InvokeRequest&& request) { request.reply.resolve(Json(request.name)); }

void throw_runtime_error(InvokeRequest&&) { throw std::runtime_error("boom"); }
// An `int` carries no message, which forces the fallback text that a `std::exception` would not
// need.
void throw_int(InvokeRequest&&) { throw 7; }
// A server message in a legacy code page: the reply cannot write it.
void reject_with_latin1(InvokeRequest&& request) { request.reply.reject("Tablo bulunamad\xfd"); }

TEST(Dispatch, SynchronousCommandRepliesOnTheCallingThreadBeforeReturning) {
  dv::test::ReplyCapture capture;
  run_command({"sync_test", CommandKind::sync, reply_with_name}, capture.request("sync_test"));
  // Read without waiting: the reply must already be there when `run_command` returns.
  const auto settled = capture.now();
  ASSERT_TRUE(settled.has_value());
  EXPECT_TRUE(settled->ok);
  // The body is JSON text, so a string result keeps its quotes.
  EXPECT_EQ(settled->body, "\"sync_test\"");
  EXPECT_EQ(settled->thread, std::this_thread::get_id());
}

TEST(Dispatch, AsynchronousCommandRepliesFromItsTaskAfterReturning) {
  // The gate is global and may have been left open by an earlier test; the check for no reply
  // below would then be a race.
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
    // `name` is copied because the reply runs after this lambda has returned. The list and its
    // mutex are held by reference, so the test must not end before both replies are in.
    r.reply = dv::shell::Reply([&order_mutex, &order, name](bool, std::string) {
      std::lock_guard lock(order_mutex);
      order.push_back(name);
    });
    return r;
  };
  // The slow call starts first, so replies given in starting order would fail the final
  // comparison.
  run_command({"slow_test", CommandKind::async, reply_with_name_after_gate}, request("slow_test"));
  run_command({"fast_test", CommandKind::async, reply_with_name_after_gate}, request("fast_test"));
  fast_gate.open();
  auto settled_count = [&] {
    std::lock_guard lock(order_mutex);
    return order.size();
  };
  // Polls for up to about 5 seconds (500 times 10 ms). The slow gate opens after the fast reply is
  // recorded, which makes the expected order certain.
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
    // The byte `\xfd` is not valid UTF-8 and is replaced by U+FFFD, three bytes long; the text
    // before it is kept.
    EXPECT_EQ(settled->error(), "Tablo bulunamad\xEF\xBF\xBD");
  }
}

TEST(Dispatch, HandlerThatThrowsStillAnswersItsCall) {
  // Neither handler touches its reply, so the answer must come from the code that called it. It
  // appends the exception's message if there is one, otherwise the command's name.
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

// Only a synchronous command that works in memory waits for the loop; one
// that reads or writes a file, a task's command and an unknown name are
// taken as they come.
TEST(Dispatch, OnlyCommandsThatWorkInMemoryRunOnTheLoop) {
  const std::pair<const char*, bool> cases[] = {
      {"greet", true},           {"export_grid", true},       {"preview_trigger_recipe", true},
      {"read_text_file", false}, {"save_export_file", false}, {"export_file_rows", false},
      {"preview_csv", false},    {"set_settings", false},     {"save_session", false},
      {"is_alive", false},       {"run_query", false},        {"no_such_command", false},
  };
  for (const auto& [name, on_loop] : cases) EXPECT_EQ(dv::app::runs_on_loop(name), on_loop) << name;
}

// A command of files answers from a worker, after dispatch returned.
TEST(Dispatch, CommandOfFilesRepliesFromAWorker) {
  dv::test::ReplyCapture capture;
  ASSERT_TRUE(dv::app::dispatch_command(capture.request("read_text_file", {{"path", "/yok/böyle/bir/dosya"}})));
  const auto settled = capture.wait();
  ASSERT_TRUE(settled.has_value());
  EXPECT_FALSE(settled->ok);
  // `rfind` from position 0 tests for a prefix; the system's reason after the colon is left open.
  EXPECT_EQ(settled->error().rfind("Dosya okunamadı (/yok/böyle/bir/dosya): ", 0), 0u) << settled->error();
  EXPECT_NE(settled->thread, std::this_thread::get_id());
}

// The tasks of one lane run in the order given, even while one of them
// waits; the other lanes run beside it meanwhile.
TEST(CallLanes, OneLaneKeepsItsOrderWhileOthersRunBesideIt) {
  dv::Runtime runtime;
  dv::app::CallLanes lanes(runtime);
  Gate held;
  std::mutex m;
  std::condition_variable changed;
  std::vector<int> held_lane, free_lane;
  int unlaned = 0;
  auto append = [&](std::vector<int>& to, int n) {
    // `n` is copied because the task may run after the loop has moved on, while `to` refers to the
    // caller's list, which outlives the call to `append`.
    return [&, n] {
      std::lock_guard lock(m);
      to.push_back(n);
      changed.notify_all();
    };
  };
  // Given first, so the `held` lane stays blocked while the 200 tasks behind it queue up.
  lanes.run("held", [&] { held.wait(); });
  constexpr int kTasks = 200;
  for (int n = 0; n < kTasks; ++n) {
    lanes.run("held", append(held_lane, n));
    lanes.run("free", append(free_lane, n));
    // Work with an empty lane name is just counted, as no order is expected of it.
    lanes.run("", [&] {
      std::lock_guard lock(m);
      ++unlaned;
      changed.notify_all();
    });
  }
  std::vector<int> in_order(kTasks);
  for (int n = 0; n < kTasks; ++n) in_order[n] = n;
  {
    // Waiting lets go of `m` so that tasks can append. The inner block then releases it before the
    // gate opens, since the held tasks need it too.
    std::unique_lock lock(m);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return free_lane.size() == kTasks && unlaned == kTasks; }));
    // All the other work is done while nothing behind the blocked task has started.
    EXPECT_TRUE(held_lane.empty());
    EXPECT_EQ(free_lane, in_order);
  }
  held.open();
  std::unique_lock lock(m);
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return held_lane.size() == kTasks; }));
  EXPECT_EQ(held_lane, in_order);
}

// The parts of three exports handed over as fast as they come, interleaved,
// each job finished right behind its last part: every file has its rows in
// the order they were sent, however many workers take them.
TEST(Dispatch, ExportPartsKeepTheirOrderPerJob) {
  dv::test::TempDir dir;
  constexpr int kParts = 60;
  constexpr int kRowsPerPart = 100;
  std::vector<std::string> jobs;
  // Jobs are started one at a time because the reply carries the id that the later calls need.
  for (const char* name : {"a.csv", "b.csv", "c.csv"}) {
    dv::test::ReplyCapture capture;
    ASSERT_TRUE(dv::app::dispatch_command(capture.request(
        "export_file_start", {{"path", (dir.path() / name).string()},
                              {"columns", Json::array({{{"name", "n"}}, {{"name", "ad"}}})},
                              {"format", "csv"},
                              {"options", {{"headers", false}}},
                              {"dbType", "mysql"}})));
    const auto started = capture.wait();
    ASSERT_TRUE(started && started->ok) << (started ? started->body : "no reply");
    jobs.push_back(Json::parse(started->body).get<std::string>());
  }
  // All calls are prepared before the first is dispatched, so building the rows does not space
  // them out. The vector may move its captures as it grows, so a request must not depend on its
  // capture's address.
  std::vector<dv::test::ReplyCapture> captures;
  std::vector<InvokeRequest> calls;
  for (int part = 0; part < kParts; ++part) {
    for (const auto& job : jobs) {
      Json rows = Json::array();
      // Rows are numbered across the whole file: row 5 of part 2 is 205, and that part's `from` is
      // 200.
      for (int r = 0; r < kRowsPerPart; ++r) rows.push_back({part * kRowsPerPart + r, "ad soyad"});
      calls.push_back(captures.emplace_back().request(
          "export_file_rows", {{"jobId", job}, {"from", part * kRowsPerPart}, {"rows", std::move(rows)}}));
    }
  }
  for (const auto& job : jobs) calls.push_back(captures.emplace_back().request("export_file_finish", {{"jobId", job}}));
  // The 180 parts and three finishes go out with no wait for replies, so a finish can arrive while
  // parts of its job are still queued. Ordering per job is what keeps it behind them.
  for (auto& call : calls) ASSERT_TRUE(dv::app::dispatch_command(std::move(call)));
  for (const auto& capture : captures) {
    const auto settled = capture.wait(30s);
    ASSERT_TRUE(settled.has_value());
    EXPECT_TRUE(settled->ok) << settled->body;
  }
  std::string expected;
  // 6000 lines, from `0,ad soyad` to `5999,ad soyad`, without a header line because the job was
  // started with `headers` false.
  for (int n = 0; n < kParts * kRowsPerPart; ++n) expected += std::to_string(n) + ",ad soyad\n";
  for (const char* name : {"a.csv", "b.csv", "c.csv"}) {
    std::string text = dv::test::read_file(dir.path() / name);
    // Accepts a file with or without a final line break.
    if (!text.empty() && text.back() != '\n') text += '\n';
    EXPECT_EQ(text, expected) << name;
  }
}

}  // namespace
