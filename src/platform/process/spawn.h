// Starting other programs: by argument vector only (never a shell line), and
// with no descriptor of ours above 2, so a child never holds the studio's
// listening socket, a database connection or a file we are writing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace dv::process {

enum class Stdio { inherit, pipe, null };

struct SpawnOptions {
  SpawnOptions() = default;
  SpawnOptions(std::vector<std::string> args, std::optional<std::vector<std::string>> env = std::nullopt)
      : argv(std::move(args)), environment(std::move(env)) {}

  // argv[0] is looked up on PATH when it has no slash.
  std::vector<std::string> argv;
  // Unset: our own environment; set: exactly these "NAME=value" entries.
  std::optional<std::vector<std::string>> environment;
  Stdio in = Stdio::inherit;
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
  // The child leads a process group of its own, so that a kill reaches the
  // programs it starts as well.
  bool own_group = false;
  // Dropping the Child while it runs sends SIGKILL (to its group with
  // own_group): a caller that gives up on it leaves nothing running.
  bool kill_on_drop = false;
};

struct ExitStatus {
  int code = -1;   // exit code, -1 when ended by a signal
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool success() const { return code == 0; }
};

// A started child. Pipe ends are ours (close-on-exec); a child dropped
// without wait() is reaped in the background, never left a zombie.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // -1 unless that stream was Stdio::pipe.
  int stdin_fd() const { return fds_[0]; }
  int stdout_fd() const { return fds_[1]; }
  int stderr_fd() const { return fds_[2]; }
  void close_stdin() { close_fd(0); }
  void close_fd(int stream);

  // Blocks until the child ends (closes our end of its stdin first).
  Expected<ExitStatus> wait();
  // Waits at most MOST for the child's end; nothing when it still runs.
  Expected<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds most);
  // SIGKILL to the child (its group with own_group); it is still to be waited for.
  Expected<void> kill();

 private:
  friend Expected<Child> spawn(const SpawnOptions& options);
  void release();
  pid_t pid_ = -1;
  int fds_[3] = {-1, -1, -1};
  bool group_ = false;
  bool kill_on_drop_ = false;
};

Expected<Child> spawn(const SpawnOptions& options);

// Starts a program that runs on by itself (a browser, a file manager): its
// standard streams are ours, it is reaped when it ends.
Expected<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace dv::process
