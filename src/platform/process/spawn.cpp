/*
 * Starts programs with posix_spawnp and hands back a Child that owns the pid and our pipe ends.
 * spawn builds the file actions and attributes, starts the program, closes the child's pipe ends
 * on our side and fills in the Child. From there wait or wait_for reaps the process and sets pid_
 * to -1; a Child dropped earlier goes through release, which leaves the reaping to a background
 * thread. A pid_ of -1 thus marks a Child with nothing left to signal or reap.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace dv::process {
namespace {

std::string failure(const std::string& program, int err) {
  return program + ": " + std::strerror(err);
}

// Sets fd to -1 so that a second call does nothing and cannot close a number the system has since
// reused.
void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Splits a waitpid status: exit 3 gives code 3 and signal 0, death by SIGKILL gives code -1 and
// signal 9.
ExitStatus decode(int status) {
  ExitStatus out;
  if (WIFEXITED(status)) {
    out.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
  }
  return out;
}

Expected<ExitStatus> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return dv::unexpected(std::string(std::strerror(errno)));
  }
  return decode(status);
}

// Spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), group_(other.group_), kill_on_drop_(other.kill_on_drop_) {
  for (int i = 0; i < 3; ++i) fds_[i] = std::exchange(other.fds_[i], -1);
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    group_ = other.group_;
    kill_on_drop_ = other.kill_on_drop_;
    for (int i = 0; i < 3; ++i) fds_[i] = std::exchange(other.fds_[i], -1);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::close_fd(int stream) { close_quietly(fds_[stream]); }

void Child::release() {
  for (int i = 0; i < 3; ++i) close_fd(i);
  if (pid_ > 0) {
    // The kill comes before the reaper starts: until it is reaped the pid stays reserved, so the
    // signal cannot hit an unrelated process.
    if (kill_on_drop_) (void)kill();
    // waitpid blocks until the child ends, so it runs on a detached thread with its own copy of
    // the pid; this object may be gone by then.
    std::thread([pid = pid_] { (void)reap(pid); }).detach();
    pid_ = -1;
  }
}

Expected<ExitStatus> Child::wait() {
  if (pid_ <= 0) return dv::unexpected(std::string("no child to wait for"));
  // A child that reads to end of input would otherwise never finish.
  close_stdin();
  auto status = reap(pid_);
  pid_ = -1;
  return status;
}

Expected<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds most) {
  if (pid_ <= 0) return dv::unexpected(std::string("no child to wait for"));
  // A pidfd turns readable when the process ends, which gives the wait a timeout that waitpid
  // lacks.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (fd < 0) return dv::unexpected(std::string(std::strerror(errno)));
  pollfd p{fd, POLLIN, 0};
  int rc;
  while ((rc = ::poll(&p, 1, static_cast<int>(most.count()))) < 0 && errno == EINTR) {
  }
  // close may overwrite errno, so poll's value is saved first.
  const int poll_err = errno;
  ::close(fd);
  if (rc < 0) return dv::unexpected(std::string(std::strerror(poll_err)));
  if (rc == 0) return std::optional<ExitStatus>();
  auto status = reap(pid_);
  if (!status) return dv::unexpected(std::move(status).error());
  pid_ = -1;
  return std::optional<ExitStatus>(*status);
}

// With own_group the negated pid names the whole group, whose id equals the child's pid because
// spawn sets the process group to 0.
Expected<void> Child::kill() {
  if (pid_ <= 0) return dv::unexpected(std::string("no child to kill"));
  // A group whose members are all gone is no failure: there is nothing left to end.
  if (::kill(group_ ? -pid_ : pid_, SIGKILL) != 0 && errno != ESRCH)
    return dv::unexpected(std::string(std::strerror(errno)));
  return {};
}

Expected<Child> spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return dv::unexpected(std::string("boş komut"));
  const std::string& program = options.argv.front();
  Child child;
  // Our ends (index: 0 stdin, 1 stdout, 2 stderr) and the child's ends.
  int theirs[3] = {-1, -1, -1};
  auto close_theirs = [&] {
    for (int& fd : theirs) close_quietly(fd);
  };
  SpawnSetup setup;
  const Stdio modes[3] = {options.in, options.out, options.err};
  for (int stream = 0; stream < 3; ++stream) {
    if (modes[stream] == Stdio::pipe) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) {
        int err = errno;
        close_theirs();
        return dv::unexpected(failure(program, err));
      }
      // The child reads its stdin from p[0] and writes its outputs to p[1].
      child.fds_[stream] = stream == 0 ? p[1] : p[0];
      theirs[stream] = stream == 0 ? p[0] : p[1];
      // dup2 leaves the copy without close-on-exec, so it survives the exec while the pipe2
      // originals do not.
      posix_spawn_file_actions_adddup2(&setup.actions, theirs[stream], stream);
    } else if (modes[stream] == Stdio::null) {
      posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Nothing of ours above the three standard streams reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // A child starts with no signal blocked and SIGPIPE at its default.
  sigset_t none, defaults;
  // Blocked and ignored signals are inherited across exec, so both have to be reset explicitly.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_group) {
    posix_spawnattr_setpgroup(&setup.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<char*> args;
  args.reserve(options.argv.size() + 1);
  for (const auto& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (options.environment) {
    env.reserve(options.environment->size() + 1);
    for (const auto& e : *options.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(),
                          options.environment ? env.data() : environ);
  // Our copies must go: while we hold a write end, reading the child's output would never reach
  // end of file.
  close_theirs();
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) return dv::unexpected(failure(program, rc));
  child.pid_ = pid;
  child.group_ = options.own_group;
  child.kill_on_drop_ = options.kill_on_drop;
  return child;
}

Expected<void> spawn_detached(const std::vector<std::string>& argv) {
  // kill_on_drop stays false here, so dropping the Child lets the program run on.
  auto child = spawn(SpawnOptions(argv));
  if (!child) return dv::unexpected(std::move(child).error());
  // Dropping it reaps it in the background; nothing waits for the result.
  return {};
}

}  // namespace dv::process
