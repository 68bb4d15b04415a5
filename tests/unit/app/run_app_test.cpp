#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "app/run_app.h"
#include "db/manager/manager.h"
#include "support/files.h"
#include "support/shell_client.h"
#include "support/temp_dir.h"

namespace {

using dv::app::RunAppParts;

dv::shell::ShellSettings quiet_settings(std::ostream& announce) {
  dv::shell::ShellSettings s;
  s.headless = true;
  s.port = 0;
  s.announce = &announce;
  s.handle_signals = false;
  return s;
}

TEST(ContextThread, RunsOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::thread::id thread;
  auto ctx = dv::app::build_context_on_thread(dv::app::kContextThreadStack, [&](dv::shell::AppContext& c) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    thread = std::this_thread::get_id();
    c.identity.product_name = "x";
  });
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->identity.product_name, "x");
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(RunApp, FailedConfigurationEndsWith101) {
  auto parts = dv::app::studio_parts();
  parts.build_context = [](dv::shell::AppContext&) { throw std::runtime_error("broken table"); };
  testing::internal::CaptureStderr();
  int status = dv::app::run_app_until_exit(std::move(parts));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err, "generated application context failed during creation: broken table\n");
}

TEST(RunApp, ContextThreadThatCannotStartIsReported) {
  auto parts = dv::app::studio_parts();
  // No system gives a thread this stack.
  parts.context_stack = std::size_t(1) << 62;
  bool built = false;
  parts.build_context = [&](dv::shell::AppContext&) { built = true; };
  testing::internal::CaptureStderr();
  int status = dv::app::run_app_until_exit(std::move(parts));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, 101);
  EXPECT_FALSE(built);
  EXPECT_EQ(err.rfind("unable to create thread with 8MiB stack: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("unable to create thread with 8MiB stack: \n").size());
}

TEST(RunApp, ApplicationThatCannotBeBuiltIsReported) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::ostringstream announce;
  auto parts = dv::app::studio_parts();
  auto s = quiet_settings(announce);
  s.port = taken.local_endpoint().port();
  parts.settings = s;
  testing::internal::CaptureStderr();
  int status = dv::app::run_app_until_exit(std::move(parts));
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.rfind("error while running application: cannot listen on 127.0.0.1:", 0), 0u) << err;
  EXPECT_TRUE(announce.str().empty());
}

TEST(RunApp, TheStudioAnswersCommandsAndEndsWithZeroWhenItsWindowCloses) {
  std::ostringstream announce;
  auto parts = dv::app::studio_parts();
  parts.settings = quiet_settings(announce);
  std::atomic<bool> had_manager{false};
  auto dispatch = std::move(parts.invoke_handler);
  parts.invoke_handler = [&](dv::shell::InvokeRequest&& req) {
    auto m = req.app->state_of<dv::db::DbManager>();
    had_manager = m != nullptr;
    return dispatch(std::move(req));
  };
  dv::test::HttpResult greet, unknown, close;
  std::thread client;
  parts.on_ready = [&](dv::shell::App& app) {
    client = std::thread([&, port = app.port(), key = app.invoke_key()] {
      const std::map<std::string, std::string> h{{"X-Invoke-Key", key}};
      greet = dv::test::http_post(port, "/invoke/greet", h, R"({"name":"Deniz"})");
      unknown = dv::test::http_post(port, "/invoke/Greet", h, R"({"name":"Deniz"})");
      close = dv::test::http_post(port, "/shell/window/close", h);
    });
  };
  int status = dv::app::run_app_until_exit(std::move(parts));
  client.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(greet.status, 200u);
  EXPECT_EQ(greet.body.rfind("\"Hello, Deniz! ", 0), 0u) << greet.body;
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(close.status, 200u);
  EXPECT_TRUE(had_manager.load());
  EXPECT_EQ(announce.str().rfind("Dravolin: http://127.0.0.1:", 0), 0u);
}

// A task still running when the loop ends may still emit and reply: the
// process ends with the loop's status before the shell is torn down.
TEST(RunApp, EndsTheProcessBeforeTearingDownWhatRunningTasksUse) {
  std::ostringstream announce;
  auto parts = dv::app::studio_parts();
  parts.settings = quiet_settings(announce);
  std::atomic<bool> loop_ended{false};
  std::atomic<bool> emitted_after_end{false};
  std::thread job;
  parts.on_ready = [&](dv::shell::App& app) {
    job = std::thread([&, handle = &app.handle()] {
      while (!loop_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      handle->emit("late-progress", dv::shell::Json::object());
      emitted_after_end = true;
    });
    app.quit(0);
  };
  int ended_with = -1;
  parts.end_process = [&](int status) {
    ended_with = status;
    loop_ended = true;
    job.join();
  };
  EXPECT_EQ(dv::app::run_app_until_exit(std::move(parts)), 0);
  EXPECT_EQ(ended_with, 0);
  EXPECT_TRUE(emitted_after_end.load());
}

// Runs the studio without a window while BODY talks to it, then closes it.
void with_studio(const std::function<void(std::uint16_t port, const std::string& key)>& body) {
  std::ostringstream announce;
  auto parts = dv::app::studio_parts();
  parts.settings = quiet_settings(announce);
  std::thread client;
  parts.on_ready = [&](dv::shell::App& app) {
    client = std::thread([&, port = app.port(), key = app.invoke_key()] {
      body(port, key);
      dv::test::http_post(port, "/shell/window/close", {{"X-Invoke-Key", key}});
    });
  };
  EXPECT_EQ(dv::app::run_app_until_exit(std::move(parts)), 0);
  client.join();
}

// The replies of the calls sent so far, by id, in the order they came.
std::vector<std::pair<int, unsigned>> replies(dv::test::SocketClient& socket, std::size_t count) {
  std::vector<std::pair<int, unsigned>> out;
  while (out.size() < count) {
    const auto reply = socket.next_reply();
    out.emplace_back(reply["reply"].get<int>(), reply["status"].get<unsigned>());
  }
  return out;
}

// No call waits behind another's file work: sent right behind a large read
// or write, a call of the loop (greet) and a task (is_alive) both answer
// before it.
TEST(RunApp, CallsAnswerWhileAnotherReadsOrWritesALargeFile) {
  dv::test::TempDir dir;
  // under the test client's 16 MiB message limit, yet long to read or write
  const std::string big(12u << 20, 'a');
  const auto source = dir.path() / "big.txt";
  dv::test::write_file(source, big);
  const dv::shell::Json dead_handle = {{"session_id", "yok"}, {"connected_at_ms", 0}};
  const struct {
    const char* command;
    dv::shell::Json args;
  } cases[] = {
      {"read_text_file", {{"path", source.string()}}},
      {"save_export_file", {{"path", (dir.path() / "out.txt").string()}, {"contents", big}}},
  };
  with_studio([&](std::uint16_t port, const std::string& key) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      dv::test::SocketClient socket(port, key);
      socket.invoke(1, c.command, c.args);
      socket.invoke(2, "greet", {{"name", "Deniz"}});
      socket.invoke(3, "is_alive", {{"handle", dead_handle}});
      const auto got = replies(socket, 3);
      const std::set<int> first_two = {got[0].first, got[1].first};
      EXPECT_EQ(first_two, (std::set<int>{2, 3}));
      EXPECT_EQ(got[2], std::make_pair(1, 200u));
    }
  });
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "out.txt"), big.size());
}

// No call waits behind another's large reply on the same socket: the 48 MiB
// reply of a read goes in parts, greets sent meanwhile are answered between
// them, and the large reply comes whole.
TEST(RunApp, CallsAnswerWhileAnotherLargeReplyIsSent) {
  using Clock = std::chrono::steady_clock;
  dv::test::TempDir dir;
  const std::string big(48u << 20, 'b');
  const auto source = dir.path() / "big.txt";
  dv::test::write_file(source, big);
  with_studio([&](std::uint16_t port, const std::string& key) {
    dv::test::SocketClient socket(port, key);
    socket.invoke(1, "read_text_file", {{"path", source.string()}});
    std::chrono::milliseconds worst{0};
    int between_parts = 0;
    for (int id = 2, large_came = 0; !large_came; ++id) {
      const auto sent = Clock::now();
      socket.invoke(id, "greet", {{"name", "Deniz"}});
      auto reply = socket.next_reply();
      if (reply["reply"] == 1) {
        // Its own reading and parsing here are not the greet's wait.
        large_came = 1;
        EXPECT_EQ(reply["status"], 200);
        EXPECT_TRUE(reply["body"].get<std::string>() == big) << "the large reply came changed";
        reply = socket.next_reply();
      } else {
        if (socket.joining()) ++between_parts;
        worst = std::max(worst, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent));
      }
      EXPECT_EQ(reply["reply"], id);
      EXPECT_EQ(reply["status"], 200);
    }
    EXPECT_GT(between_parts, 0) << "no greet was answered while the large reply was on its way";
    // Under the sanitizers on a busy machine (2.5 s seen at load 30); the
    // large reply alone takes seconds, and greets answered between its parts
    // are what shows that none waits for it whole.
    EXPECT_LT(worst.count(), 5000) << "a greet waited behind the large reply";
  });
}

// A text saved by POST, larger than the request's direct read and than the
// pieces it is written in, reaches the file byte for byte: escapes and
// multi-byte characters fall on every piece boundary somewhere. The
// arguments may come in any order; a refused one leaves no file.
TEST(RunApp, LargeSavedTextReachesTheFileByteForByte) {
  dv::test::TempDir dir;
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i)
    text += "satır " + std::to_string(i) + " 'İstanbul \"merkez\"' C:\\yedek\t\U0001F600 ç\n";
  const auto out = dir.path() / "out.sql";
  const std::string target = dv::shell::Json(out.string()).dump();
  const std::string contents = dv::shell::Json(text).dump();
  const struct {
    std::string body;
    unsigned status;
    std::string bytes;  // the file after the call
  } cases[] = {
      {"{\"path\":" + target + ",\"contents\":" + contents + "}", 200, text},
      {"{\"contents\":" + contents + ",\"encoding\":\"utf-8-bom\",\"path\":" + target + "}", 200,
       "\xEF\xBB\xBF" + text},
      {"{\"path\":" + target + ",\"contents\":" + contents + ",\"encoding\":\"latin5\"}", 422, ""},
      {"{\"path\":" + target + ",\"contents\":[" + contents + "]}", 422, ""},
  };
  with_studio([&](std::uint16_t port, const std::string& key) {
    for (const auto& c : cases) {
      std::filesystem::remove(out);
      const auto r = dv::test::http_post(port, "/invoke/save_export_file", {{"X-Invoke-Key", key}}, c.body);
      EXPECT_EQ(r.status, c.status) << r.body;
      if (c.status == 200) {
        EXPECT_TRUE(dv::test::read_file(out) == c.bytes) << "the saved text differs";
      } else {
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
  });
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << "a temporary file was left";
}

// A page that goes in the middle of an export, without cancelling it, ends
// that export with its socket: the temporary file goes at once, not when
// the studio exits. Another page's export goes on.
TEST(RunApp, AnExportEndsWithThePageSocketThatStartedIt) {
  dv::test::TempDir dir;
  const dv::shell::Json columns = dv::shell::Json::array({{{"name", "n"}}});
  auto start_args = [&](const char* name) {
    return dv::shell::Json{{"path", (dir.path() / name).string()}, {"columns", columns}, {"format", "csv"},
                           {"options", {{"headers", false}}},
                           {"dbType", "mysql"}};
  };
  auto hidden_files = [&] {
    std::vector<std::string> out;
    for (const auto& f : dv::test::files_below(dir.path())) {
      if (f.front() == '.') out.push_back(f);
    }
    return out;
  };
  with_studio([&](std::uint16_t port, const std::string& key) {
    dv::test::SocketClient stays(port, key);
    stays.invoke(1, "export_file_start", start_args("kept.csv"));
    const auto kept = stays.next_reply();
    ASSERT_EQ(kept["status"], 200u) << kept.dump();
    std::string gone_job;
    {
      dv::test::SocketClient goes(port, key);
      goes.invoke(1, "export_file_start", start_args("gone.csv"));
      const auto started = goes.next_reply();
      ASSERT_EQ(started["status"], 200u) << started.dump();
      gone_job = started["body"].get<std::string>();
      goes.invoke(2, "export_file_rows", {{"jobId", gone_job}, {"rows", {{1}, {2}}}});
      EXPECT_EQ(goes.next_reply()["body"], 2);
      ASSERT_EQ(hidden_files().size(), 2u);
      goes.shut_down();
    }
    for (int i = 0; i < 500 && hidden_files().size() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto left = hidden_files();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".kept.csv.tmp-", 0), 0u) << left[0];

    stays.invoke(2, "export_file_rows", {{"jobId", gone_job}, {"rows", {{3}}}});
    const auto refused = stays.next_reply();
    EXPECT_EQ(refused["status"], 422u);
    EXPECT_EQ(refused["body"], "Dışa aktarma işi bulunamadı: " + gone_job);
    stays.invoke(3, "export_file_rows", {{"jobId", kept["body"]}, {"rows", {{7}}}});
    EXPECT_EQ(stays.next_reply()["body"], 1);
    stays.invoke(4, "export_file_finish", {{"jobId", kept["body"]}});
    EXPECT_EQ(stays.next_reply()["status"], 200u);
  });
  EXPECT_EQ(dv::test::files_below(dir.path()), std::vector<std::string>{"kept.csv"});
}

}  // namespace
