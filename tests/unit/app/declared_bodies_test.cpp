// The built studio while keyed callers declare bodies far larger than they
// send (a buggy page, or one that means harm): its memory follows the bytes
// that came, and under an address-space limit it keeps answering instead of
// ending; a body that does come is still taken whole.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_client.h"
#include "support/temp_dir.h"
#include "studio_process.h"

namespace {

using namespace std::chrono_literals;
using dv::test::Studio;

constexpr std::uint64_t kMiB = 1u << 20;

// A field of /proc/PID/status in KiB (VmRSS, VmSize).
std::uint64_t status_kib(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// A keyed request that declares LENGTH bytes of body and sends only its
// first eight; the connection stays open.
int declare_body(std::uint16_t port, const std::string& key, const std::string& target, std::uint64_t length) {
  const int fd = dv::test::connect_loopback(port);
  if (fd < 0) return -1;
  const std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Invoke-Key: " + key +
                              "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n{\"path\":";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(DeclaredBodies, HoldOnlyWhatCameAndNeverEndTheStudio) {
  struct Case {
    const char* what;
    std::uint64_t address_room;  // past what the idle studio maps (0: no limit)
  };
  for (const Case& c : {Case{"no address-space limit", 0}, Case{"under an address-space limit", 2048 * kMiB}}) {
    SCOPED_TRACE(c.what);
    dv::test::TempDir home;
    Studio studio("1024", home);
    dv::test::SocketClient page(studio.port, studio.key);
    page.invoke(1, "greet", {{"name", "Deniz"}});
    ASSERT_EQ(page.next_reply()["status"], 200);
    if (c.address_room > 0) {
      const rlimit limit{status_kib(studio.pid(), "VmSize") * 1024 + c.address_room,
                         status_kib(studio.pid(), "VmSize") * 1024 + c.address_room};
      ASSERT_EQ(::prlimit(studio.pid(), RLIMIT_AS, &limit, nullptr), 0);
    }
    const std::uint64_t before = status_kib(studio.pid(), "VmRSS");

    // Ten saves declaring 1 GiB and ten greets declaring 63 MiB, 8 bytes each.
    std::vector<int> held;
    for (int i = 0; i < 10; ++i) {
      for (const auto& [target, length] : {std::pair{"/invoke/save_export_file", 1024 * kMiB},
                                           std::pair{"/invoke/greet", 63 * kMiB}}) {
        const int fd = declare_body(studio.port, studio.key, target, length);
        ASSERT_GE(fd, 0) << "connection " << i << " to " << target;
        held.push_back(fd);
      }
    }
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(::kill(studio.pid(), 0), 0) << "the studio ended";
    const std::uint64_t now = status_kib(studio.pid(), "VmRSS");
    const std::uint64_t grown = (now - std::min(before, now)) / 1024;
    EXPECT_LT(grown, 64u) << "MiB resident for 160 bytes of bodies";

    page.invoke(2, "greet", {{"name", "Deniz"}});
    EXPECT_EQ(page.next_reply()["status"], 200);
    // A save whose body does come is taken whole beside them.
    const auto out = home.path() / "kayit.txt";
    const std::string text(40 * kMiB, 'k');
    const auto saved = dv::test::http_post(
        studio.port, "/invoke/save_export_file", {{"X-Invoke-Key", studio.key}},
        nlohmann::ordered_json{{"path", out.string()}, {"contents", text}}.dump());
    EXPECT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0, text.size());
    for (int fd : held) ::close(fd);
    dv::test::SocketClient fresh(studio.port, studio.key);
    fresh.invoke(3, "greet", {{"name", "Deniz"}});
    EXPECT_EQ(fresh.next_reply()["status"], 200);
  }
}

}  // namespace
