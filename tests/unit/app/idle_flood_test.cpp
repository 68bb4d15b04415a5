// The studio under a desktop's usual open-file limit while another local
// program, without the key, holds more idle connections to its port than
// it has descriptors: the page's socket opened before keeps answering, a
// new one and a POST get in, the studio idles instead of spinning, and the
// connections without the key are let go within seconds.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_client.h"
#include "support/temp_dir.h"
#include "studio_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using dv::test::Studio;

// Seconds of CPU the process has used so far.
double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int connect_idle(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the studio has closed the connection (end of stream or reset).
bool closed_by_peer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

void expect_greet(dv::test::SocketClient& socket, int id, std::chrono::seconds limit) {
  const auto start = Clock::now();
  socket.invoke(id, "greet", {{"name", "Deniz"}});
  const auto reply = socket.next_reply();
  EXPECT_EQ(reply["reply"], id);
  EXPECT_EQ(reply["status"], 200) << reply.dump();
  EXPECT_LT(Clock::now() - start, limit);
}

TEST(IdleFlood, ThePageKeepsWorkingWhileConnectionsWithoutTheKeyPileUp) {
  struct Case {
    const char* nofile;
    int flood;
  };
  for (const Case& c : {Case{"1024", 1100}, Case{"256", 600}}) {
    SCOPED_TRACE(std::string("nofile ") + c.nofile);
    dv::test::TempDir home;
    Studio studio(c.nofile, home);
    dv::test::SocketClient before(studio.port, studio.key);
    expect_greet(before, 1, 5s);

    std::vector<int> flood;
    for (int i = 0; i < c.flood; ++i) {
      const int fd = connect_idle(studio.port);
      ASSERT_GE(fd, 0) << "connection " << i;
      flood.push_back(fd);
    }
    std::this_thread::sleep_for(500ms);
    const double cpu_before = cpu_seconds(studio.pid());
    std::this_thread::sleep_for(2s);
    EXPECT_LT(cpu_seconds(studio.pid()) - cpu_before, 0.5) << "the studio spins while the flood is held";

    expect_greet(before, 2, 3s);
    const auto start = Clock::now();
    dv::test::SocketClient fresh(studio.port, studio.key);
    expect_greet(fresh, 3, 3s);
    EXPECT_LT(Clock::now() - start, 5s);
    const auto posted = dv::test::http_post(studio.port, "/invoke/greet", {{"X-Invoke-Key", studio.key}},
                                            R"({"name":"Deniz"})");
    EXPECT_EQ(posted.status, 200u) << posted.body;

    // Each idle connection is let go: to make room, or past its few seconds.
    std::size_t open = flood.size();
    for (const auto until = Clock::now() + 15s; open > 0 && Clock::now() < until;) {
      open = 0;
      for (int fd : flood) open += closed_by_peer(fd) ? 0 : 1;
      if (open > 0) std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(open, 0u) << "connections without the key still held";
    for (int fd : flood) ::close(fd);
    expect_greet(before, 4, 3s);
  }
}

}  // namespace
