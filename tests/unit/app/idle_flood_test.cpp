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
#include <memory>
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

int connect_idle(std::uint16_t port) { return dv::test::connect_loopback(port); }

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

// What comes on FD until it holds UNTIL (or ends, or 10 s pass).
std::string read_until(int fd, const std::string& until) {
  std::string got;
  for (const auto end = Clock::now() + 10s; got.find(until) == std::string::npos && Clock::now() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Sends a keyed greet on FD and reads its answer: false when none came.
bool keyed_greet(int fd, const std::string& key) {
  const std::string body = R"({"name":"Deniz"})";
  const std::string request = "POST /invoke/greet HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Invoke-Key: " + key +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  const std::string got = read_until(fd, "Hello");
  return got.rfind("HTTP/1.1 200", 0) == 0 && got.find("Hello") != std::string::npos;
}

// A page that leaks its connections, each keyed and then left idle, holds
// more than the studio keeps: the longest idle are let go to make room, so
// the page's new greet, GET / and event socket get in; a connection with a
// call in flight (a body still coming) is never the one let go.
TEST(IdleFlood, KeyedConnectionsThePageLeaksMakeRoomForItsNewOnes) {
  dv::test::TempDir home;
  Studio studio("1024", home);
  dv::test::SocketClient before(studio.port, studio.key);
  expect_greet(before, 1, 5s);

  // A greet whose 300 KiB body is half sent when the flood comes.
  const std::string name(300 * 1024, 'n');
  const std::string body = "{\"name\":\"" + name + "\"}";
  const int slow = connect_idle(studio.port);
  ASSERT_GE(slow, 0);
  const std::string head = "POST /invoke/greet HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Invoke-Key: " + studio.key +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                           body.substr(0, body.size() / 2);
  ASSERT_EQ(::send(slow, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));

  // Half request connections, half event sockets, each used once.
  std::vector<int> leaked;
  std::vector<std::unique_ptr<dv::test::SocketClient>> sockets;
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE("keyed connection " + std::to_string(i));
    if (i % 2 == 0) {
      const int fd = connect_idle(studio.port);
      ASSERT_GE(fd, 0);
      leaked.push_back(fd);
      ASSERT_TRUE(keyed_greet(fd, studio.key)) << "no answer";
    } else {
      sockets.push_back(std::make_unique<dv::test::SocketClient>(studio.port, studio.key));
      sockets.back()->invoke(i, "greet", {{"name", "Deniz"}});
      ASSERT_EQ(sockets.back()->next_reply()["status"], 200);
    }
  }
  std::this_thread::sleep_for(300ms);
  std::size_t let_go = 0;
  for (int fd : leaked) let_go += closed_by_peer(fd) ? 1 : 0;
  EXPECT_GE(let_go, 600u - 512u) << "the studio holds more than its cap";
  EXPECT_FALSE(closed_by_peer(leaked.back())) << "the newest was let go";

  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("try " + std::to_string(i));
    dv::test::SocketClient fresh(studio.port, studio.key);
    expect_greet(fresh, 10 + i, 3s);
    const auto page = dv::test::http_request(studio.port, "GET", "/", {});
    EXPECT_EQ(page.status, 200u);
    const auto posted = dv::test::http_post(studio.port, "/invoke/greet", {{"X-Invoke-Key", studio.key}},
                                            R"({"name":"Deniz"})");
    EXPECT_EQ(posted.status, 200u) << posted.body;
  }

  const std::string rest = body.substr(body.size() / 2);
  ASSERT_EQ(::send(slow, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  const std::string got = read_until(slow, "\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << "the call in flight was let go: " << got.substr(0, 80);
  // Request connections went first: the event sockets are all there.
  sockets.front()->invoke(1000, "greet", {{"name", "Deniz"}});
  EXPECT_EQ(sockets.front()->next_reply()["status"], 200);
  for (int fd : leaked) ::close(fd);
  ::close(slow);
  expect_greet(before, 2, 3s);
}

}  // namespace
