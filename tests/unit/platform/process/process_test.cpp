/*
 * Starts real programs and checks what they inherit, what comes back from them and what becomes of
 * them when their handle is dropped. Some tests use run_to_end, which feeds input and collects
 * both outputs and the status; others hold the child from spawn and read, wait or kill by
 * themselves. The helpers observe from outside, through the child's own listing of its descriptors
 * and through signal 0 sent to a pid.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/run_to_end.h"
#include "platform/process/spawn.h"

namespace {

using dv::process::run_to_end;
using dv::process::SpawnOptions;

// The descriptors a child has open, as `ls -l /proc/self/fd` lists them,
// without the one ls reads the listing through.
std::set<int> child_descriptors() {
  // No option about descriptors is given, so the listing shows what a child gets by default.
  auto ran = run_to_end(SpawnOptions{{"ls", "-l", "/proc/self/fd"}}, {});
  EXPECT_TRUE(ran) << ran.error();
  std::set<int> fds;
  if (!ran) return fds;
  std::istringstream lines(ran->out);
  for (std::string line; std::getline(lines, line);) {
    // A descriptor line ends like "12:00 1 -> pipe:[77]"; the total line has no arrow and is
    // skipped.
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The arrow with its spaces is four characters, so the target starts at arrow + 4. The
    // descriptor ls holds on the listed folder points into /proc and is left out.
    if (line.compare(arrow + 4, 6, "/proc/") == 0) continue;
    // Searching back from just before the arrow finds the space ahead of the number, so in "12:00
    // 1 -> pipe:[77]" the text between is "1".
    auto start = line.rfind(' ', arrow - 1);
    fds.insert(std::stoi(line.substr(start + 1, arrow - start - 1)));
  }
  return fds;
}

TEST(Spawn, ChildSeesOnlyTheStandardStreams) {
  // Opened as carelessly as a library might: no close-on-exec anywhere.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zeroed, so the port is 0 and the system picks a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_EQ(child_descriptors(), (std::set<int>{0, 1, 2}));
  ::close(p[0]);
  ::close(p[1]);
  ::close(listener);
}

TEST(Spawn, StreamsEnvironmentAndEndings) {
  // An ordinary end gives the exit code and signal 0; an end by a signal gives code -1 and the
  // signal's number.
  struct Case {
    const char* what;
    SpawnOptions options;
    std::string input;
    int code;
    int signal;
    std::string out;
    std::string err;
  } cases[] = {
      {"input comes back on stdout", {{"cat"}}, "abc\ndef", 0, 0, "abc\ndef", ""},
      {"stderr apart from stdout", {{"sh", "-c", "echo out; echo err >&2; exit 3"}}, "", 3, 0, "out\n", "err\n"},
      {"environment replaced whole", {{"/usr/bin/env"}, std::vector<std::string>{"ONLY=this"}}, "", 0, 0,
       "ONLY=this\n", ""},
      {"ended by a signal", {{"sh", "-c", "kill -TERM $$"}}, "", -1, SIGTERM, "", ""},
      // The child exits without reading: we get its status, not SIGPIPE.
      {"input never read", {{"true"}}, std::string(1 << 20, 'x'), 0, 0, "", ""},
  };
  // The unread input is 1 << 20 bytes, 1,048,576, far above the 64 KiB a Linux pipe usually holds.
  // Writing it cannot finish before the child exits, so the broken pipe is surely met.
  for (auto& c : cases) {
    auto ran = run_to_end(c.options, c.input);
    ASSERT_TRUE(ran) << c.what << ": " << ran.error();
    EXPECT_EQ(ran->status.code, c.code) << c.what;
    EXPECT_EQ(ran->status.signal, c.signal) << c.what;
    EXPECT_EQ(ran->out, c.out) << c.what;
    EXPECT_EQ(ran->err, c.err) << c.what;
  }
}

TEST(Spawn, RefusalsNameTheProgram) {
  auto missing = dv::process::spawn(SpawnOptions{{"dravolin-no-such-program"}});
  ASSERT_FALSE(missing);
  // rfind with position 0 only tests the start of the text, so the message must begin with the
  // program's name.
  EXPECT_EQ(missing.error().rfind("dravolin-no-such-program: ", 0), 0u) << missing.error();
  // Without a program name there is nothing to start, and both ways of spawning report that as an
  // error.
  EXPECT_FALSE(dv::process::spawn(SpawnOptions{}));
  EXPECT_FALSE(dv::process::spawn_detached({}));
}

TEST(Spawn, NullStreamsAndWaitedChild) {
  // With null input, read fails at once, s keeps its non-zero status, "gone" is printed and the
  // shell exits with s. The status thus proves that input ended instead of waiting.
  SpawnOptions o{{"sh", "-c", "read x; s=$?; echo gone; exit $s"}};
  o.in = dv::process::Stdio::null;
  o.out = dv::process::Stdio::pipe;
  auto child = dv::process::spawn(o);
  ASSERT_TRUE(child) << child.error();
  // Only piped streams have a descriptor on our side; a null stream gives -1.
  EXPECT_EQ(child->stdin_fd(), -1);
  std::string out;
  char buf[64];
  // Reads until the child's end of the pipe closes, and only then waits. Waiting first could block
  // for good with a child that fills the pipe.
  for (ssize_t n; (n = ::read(child->stdout_fd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(out, "gone\n");
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_NE(status->code, 0);  // read found the end of /dev/null
}

// The pid a child printed on its first line of standard output.
pid_t first_line_pid(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  // stoi throws if the child closed its output without printing a number.
  return static_cast<pid_t>(std::stoi(line));
}

// Whether PID is gone (reaped, by us or by whoever inherited it) within
// two seconds when it should be, else within a fifth of one.
bool gone_soon(pid_t pid, bool expected) {
  // An expected end returns as soon as it is seen, but an expected survivor costs the whole 200
  // ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(expected ? 2000 : 200);
  while (std::chrono::steady_clock::now() < until) {
    // Signal 0 delivers nothing and only asks whether the pid exists. A dead child that nobody has
    // waited for still exists, so ESRCH means it was reaped as well.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    ::usleep(10000);
  }
  return false;
}

TEST(Spawn, DroppedChildTakesItsGroupAlong) {
  struct Case {
    const char* what;
    bool own_group;
    bool kill_on_drop;
    bool child_gone;
    bool grandchild_gone;
  } cases[] = {
      {"group killed", true, true, true, true},
      {"only the child killed", false, true, true, false},
      {"left running", true, false, false, false},
  };
  for (const auto& c : cases) {
    // The shell starts a sleeper, prints its pid and waits, so child and grandchild are both alive
    // when the handle is dropped.
    SpawnOptions o{{"sh", "-c", "sleep 30 & echo $!; wait"}};
    o.out = dv::process::Stdio::pipe;
    o.own_group = c.own_group;
    o.kill_on_drop = c.kill_on_drop;
    pid_t child_pid = -1, grandchild = -1;
    {
      auto child = dv::process::spawn(o);
      ASSERT_TRUE(child) << child.error();
      child_pid = child->pid();
      // Reading the pid inside the scope makes sure the grandchild exists before the drop.
      grandchild = first_line_pid(child->stdout_fd());
      if (c.own_group) {
        // The leader of a group has a group id equal to its own pid.
        EXPECT_EQ(::getpgid(child_pid), child_pid) << c.what;
      }
    }
    EXPECT_EQ(gone_soon(child_pid, c.child_gone), c.child_gone) << c.what;
    // With no group of its own, the child dies alone and the sleeper lives on, so the pids are
    // killed by hand after this check.
    EXPECT_EQ(gone_soon(grandchild, c.grandchild_gone), c.grandchild_gone) << c.what;
    ::kill(grandchild, SIGKILL);
    ::kill(child_pid, SIGKILL);
  }
}

TEST(Spawn, TimedWaitAndKill) {
  SpawnOptions o{{"sleep", "30"}};
  o.own_group = true;
  auto child = dv::process::spawn(o);
  ASSERT_TRUE(child) << child.error();
  const auto start = std::chrono::steady_clock::now();
  auto running = child->wait_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(running) << running.error();
  // A timeout is no error: the call succeeds with an empty optional. That leaves three outcomes to
  // tell apart: error, still running, and ended with a status.
  EXPECT_FALSE(running->has_value());
  // The bound is 45 ms for a 50 ms wait, so a slightly early return does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  ASSERT_TRUE(child->kill());
  auto ended = child->wait_for(std::chrono::seconds(5));
  ASSERT_TRUE(ended) << ended.error();
  ASSERT_TRUE(ended->has_value());
  EXPECT_EQ((*ended)->signal, SIGKILL);
  // A status can be collected only once, so a further wait is an error and not a timeout.
  EXPECT_FALSE(child->wait_for(std::chrono::milliseconds(1)));  // already reaped
}

}  // namespace
