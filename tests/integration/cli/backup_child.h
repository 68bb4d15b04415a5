// The built dravolin-backup run as a child process with its own
// environment and no terminal: both outputs collected as they come, so a
// test can wait for a line and then send a signal.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/spawn.h"

namespace dv::test {

inline std::string backup_program() {
  const char* dir = std::getenv("DV_BINARY_DIR");
  return std::string(dir ? dir : "build/dev") + "/src/bin/dravolin-backup/dravolin-backup";
}

// The sanitizers' settings of this process, for a child given an
// environment of its own.
inline std::vector<std::string> sanitizer_env() {
  std::vector<std::string> out;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) out.push_back(std::string(name) + "=" + v);
  return out;
}

class BackupChild {
 public:
  // ENV is the child's whole environment; standard input is the null device.
  BackupChild(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), backup_program());
    dv::process::SpawnOptions o(std::move(args), std::move(env));
    o.in = dv::process::Stdio::null;
    o.out = dv::process::Stdio::pipe;
    o.err = dv::process::Stdio::pipe;
    auto c = dv::process::spawn(o);
    if (!c) {
      ADD_FAILURE() << "cannot start " << backup_program() << ": " << c.error();
      return;
    }
    child_ = std::move(*c);
    readers_.emplace_back([this] { drain(child_.stdout_fd(), out_); });
    readers_.emplace_back([this] { drain(child_.stderr_fd(), err_); });
  }
  ~BackupChild() {
    if (!ended_ && child_.pid() > 0) {
      ::kill(child_.pid(), SIGKILL);
      (void)wait();
    }
    for (auto& t : readers_)
      if (t.joinable()) t.join();
  }

  // Whether standard error holds NEEDLE within LIMIT.
  bool wait_err(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return err_.find(needle) != std::string::npos; });
  }
  void signal(int sig) { ::kill(child_.pid(), sig); }
  // The exit, once both outputs are closed.
  dv::process::ExitStatus wait() {
    auto s = child_.wait();
    ended_ = true;
    for (auto& t : readers_)
      if (t.joinable()) t.join();
    return s ? *s : dv::process::ExitStatus{};
  }
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  void drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(mutex_);
      into.append(buf, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
  }

  dv::process::Child child_;
  bool ended_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_, err_;
  std::vector<std::thread> readers_;
};

// The whole environment of a run: the sanitizers' settings, PATH, HOME and VARS.
inline std::vector<std::string> run_env(const std::filesystem::path& home, std::initializer_list<std::string> vars) {
  auto e = sanitizer_env();
  e.push_back("PATH=/usr/bin:/bin");
  e.push_back("HOME=" + home.string());
  e.insert(e.end(), vars);
  return e;
}

// SIGTERM and SIGINT each end a run that STALL left blocked on its server
// with 143 and 130 within a moment of grace, printing no result; RESUME
// undoes the stall after each.
inline void expect_stop_signals_end_stalled_runs(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& env,
                                                 const std::function<void(BackupChild&)>& stall,
                                                 const std::function<void()>& resume) {
  for (auto [sig, code] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
    SCOPED_TRACE(code);
    BackupChild child(args, env);
    stall(child);
    child.signal(sig);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(child.wait().code, code) << child.err();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_EQ(child.out(), "");
    resume();
  }
}

}  // namespace dv::test
