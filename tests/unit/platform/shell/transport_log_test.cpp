// The line a connection's unexpected transport error leaves, against a
// running shell: a request that is no HTTP and a socket frame that is no
// UTF-8 each leave one line naming the peer and what failed; closes of
// the usual kind leave none.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "platform/shell/transport_log.h"
#include "shell_fixture.h"
#include "support/shell_client.h"

namespace {

using dv::test::RunningShell;

class TransportLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dv::shell::set_transport_log_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override { dv::shell::set_transport_log_sink({}); }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines once there are N of them (or 5 s passed), and a moment more
  // for any that should not come.
  std::vector<std::string> lines_after(std::size_t n) {
    if (n == lines().size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return lines();
    }
    for (int i = 0; i < 500 && lines().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return lines();
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Sends BYTES on a connection of its own, reads until the shell closes it
// and answers the connection's own address as the shell sees it.
std::string send_raw(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sockaddr_in own{};
  socklen_t len = sizeof own;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  char buf[512];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
  ::close(fd);
  return "127.0.0.1:" + std::to_string(ntohs(own.sin_port));
}

TEST_F(TransportLogTest, AnUnexpectedErrorIsLoggedOnceWithItsPeerAndOperation) {
  RunningShell shell([](dv::shell::InvokeRequest&&) { return false; });
  const auto port = shell.port();

  // Closes of the usual kind: a request answered and its connection closed,
  // a socket whose peer went away, one the shell closes as it stops.
  EXPECT_EQ(dv::test::http_request(port, "GET", "/nothing-here", {}).status, 404u);
  { dv::test::SocketClient gone(port, shell.key()); gone.shut_down(); }
  dv::test::SocketClient open_at_stop(port, shell.key());
  EXPECT_EQ(lines_after(0), std::vector<std::string>{});

  const std::string peer = send_raw(port, "\x01\x02 no http at all\r\n\r\n");
  auto got = lines_after(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("(" + peer + ", istek okuma)"), std::string::npos) << got[0];

  {
    dv::test::SocketClient ws(port, shell.key());
    ws.send_text("{\"invoke\":\"\xff\xfe\"}");
    while (ws.read()) {
    }
  }
  got = lines_after(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[1].find(", olay soketi okuma)"), std::string::npos) << got[1];

  shell.stop(0);
  EXPECT_EQ(lines_after(2).size(), 2u);
}

TEST_F(TransportLogTest, AConnectionLogsItsFirstUnexpectedErrorOnly) {
  namespace error = boost::asio::error;
  dv::shell::TransportLog log;
  log.failed("istek okuma", error::operation_aborted);
  log.failed("istek okuma", error::no_buffer_space);
  log.failed("yanıt yazma", error::host_unreachable);
  const auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("istek okuma"), std::string::npos) << got[0];
}

}  // namespace
