// Runs a shell without a window on a free port, with a test invoke handler,
// its main loop on a thread of its own.
#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error_text.h"
#include "platform/shell/builder.h"

namespace dv::test {

inline dv::shell::AppContext small_context() {
  dv::shell::AppContext ctx;
  ctx.identity.product_name = "Dravolin";
  ctx.identity.version = "1.0.0";
  ctx.identity.identifier = "com.dravolin.studio";
  ctx.windows.push_back({});
  for (const char* op : {"name", "version"}) ctx.access.grants.push_back({"app", op, true, {"main"}});
  ctx.access.grants.push_back({"event", "emit", true, {"main"}});
  ctx.access.grants.push_back({"opener", "open_url", true, {"main"}});
  ctx.access.grants.push_back({"window", "close", true, {"main"}});
  ctx.access.group_scopes.push_back({"opener", {{"https://*"}, {}}});
  return ctx;
}

// A test invoke handler: greet answers or refuses, exists refuses as the
// user-file guard does, drop_reply never answers, throws throws, every other
// name is unknown; calls are counted.
struct Recorder {
  static constexpr const char* kExists = "Dosya yazılamadı (/tmp/a.csv): dosya zaten var";

  std::atomic<int> calls{0};
  std::mutex mutex;
  std::thread::id thread;
  dv::shell::Json last_args;

  dv::shell::InvokeHandler handler() {
    return [this](dv::shell::InvokeRequest&& req) {
      ++calls;
      {
        std::lock_guard lock(mutex);
        thread = std::this_thread::get_id();
        last_args = req.args;
      }
      if (req.name == "greet") {
        if (!req.args.contains("name")) {
          req.reply.reject("invalid args `name` for command `greet`");
        } else {
          req.reply.resolve(dv::shell::Json("Hello, " + req.args["name"].get<std::string>() + "!"));
        }
        return true;
      }
      if (req.name == "exists") {
        req.reply.reject(kExists, dv::ErrorKind::file_exists);
        return true;
      }
      if (req.name == "drop_reply") return true;  // the request dies unanswered
      if (req.name == "throws") throw std::runtime_error("boom");
      return false;
    };
  }
};

class RunningShell {
 public:
  // BODY_ROOM: what all request bodies in flight may hold (0: the default).
  explicit RunningShell(dv::shell::InvokeHandler handler,
                        dv::shell::AppContext ctx = small_context(),
                        dv::shell::Builder builder = dv::shell::Builder(), std::size_t body_room = 0) {
    dv::shell::ShellSettings s;
    s.body_room = body_room;
    s.headless = true;
    s.port = 0;
    s.announce = &announce_;
    s.handle_signals = false;
    builder.settings(s).invoke_handler(std::move(handler));
    auto app = std::move(builder).build(std::move(ctx));
    if (!app) throw std::runtime_error(app.error());
    app_ = std::move(*app);
    std::promise<void> ready;
    auto ready_future = ready.get_future();
    thread_ = std::thread([this, &ready] {
      loop_thread_ = std::this_thread::get_id();
      auto status = app_->run([&](dv::shell::RunEvent e) {
        if (e == dv::shell::RunEvent::ready) ready.set_value();
      });
      status_ = status ? *status : -1;
    });
    ready_future.wait();
  }
  ~RunningShell() { stop(0); }

  int stop(int status) {
    if (thread_.joinable()) {
      app_->quit(status);
      thread_.join();
    }
    return status_;
  }
  // Waits for the loop to end by itself.
  int join() {
    if (thread_.joinable()) thread_.join();
    return status_;
  }

  dv::shell::App& app() { return *app_; }
  std::uint16_t port() const { return app_->port(); }
  const std::string& key() const { return app_->invoke_key(); }
  std::thread::id loop_thread() const { return loop_thread_; }
  std::string announced() const { return announce_.str(); }

 private:
  std::ostringstream announce_;
  std::unique_ptr<dv::shell::App> app_;
  std::thread thread_;
  std::thread::id loop_thread_;
  int status_ = -1;
};

}  // namespace dv::test
