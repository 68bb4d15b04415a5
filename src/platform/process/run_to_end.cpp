/*
 * Feeds one string to a child's stdin while collecting its stdout and stderr into a RunResult.
 * After spawn, a poll loop moves bytes until both output ends are closed, and wait then reaps the
 * child for its status. PipeSignalBlock covers the loop, so that a write to a child that has gone
 * shows up as EPIPE instead of a signal.
 */
#include "platform/process/run_to_end.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace dv::process {
namespace {

// SIGPIPE blocked on this thread while we write; one raised by our writes is
// taken back before the mask is restored.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before our writes is not ours, so the destructor must leave it in
    // place.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~PipeSignalBlock() {
    // The zero timeout collects a signal that is already there without waiting; unblocking first
    // would deliver it, which by default ends the process.
    if (raised_ && !was_pending_) {
      timespec zero{0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;
  void raised() { raised_ = true; }

 private:
  sigset_t set_;
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

Expected<RunResult> run_to_end(SpawnOptions options, std::string_view input) {
  options.in = options.out = options.err = Stdio::pipe;
  auto started = spawn(options);
  if (!started) return dv::unexpected(std::move(started).error());
  Child& child = *started;
  RunResult result;
  PipeSignalBlock block;
  std::size_t written = 0;
  if (input.empty()) child.close_stdin();
  // Feed the input and drain both outputs together, so neither side blocks.
  while (child.stdout_fd() >= 0 || child.stderr_fd() >= 0) {
    // A closed stream is -1 here, which poll skips, leaving its revents at 0.
    pollfd fds[3] = {{child.stdout_fd(), POLLIN, 0}, {child.stderr_fd(), POLLIN, 0}, {child.stdin_fd(), POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n = ::write(child.stdin_fd(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno == EPIPE) block.raised();
      // EINTR and EAGAIN keep stdin open for another try; another error, or the last byte written,
      // closes it so the child sees end of input.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) child.close_stdin();
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        child.close_fd(i + 1);
      }
    }
  }
  auto status = child.wait();
  if (!status) return dv::unexpected(std::move(status).error());
  result.status = *status;
  return result;
}

}  // namespace dv::process
