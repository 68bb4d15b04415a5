// The built studio started as a user would, in a home folder of the test's
// own, under an open-file limit: its announced address and key.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process/spawn.h"
#include "support/temp_dir.h"

namespace dv::test {

// Without DV_BINARY_DIR the path is relative, so the tests must then be started from the folder
// that holds build/dev.
inline std::string studio_program() {
  const char* dir = std::getenv("DV_BINARY_DIR");
  return std::string(dir ? dir : "build/dev") + "/src/bin/dravolin/dravolin";
}

// Turns each %XX into one byte: "a%2Bb" becomes "a+b". A '%' with fewer than two characters after
// it is copied as it stands.
inline std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits; the loop's own step skips the '%'.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A Studio that exists has announced itself: the constructor waits for the address line and throws
// without one, so port and key are usable at once.
class Studio {
 public:
  Studio(const std::string& nofile, const dv::test::TempDir& home) {
    // All three folders lie in HOME, so a second Studio given the same one finds what the first
    // left there, as the restart test needs.
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                                 "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                 "XDG_DATA_HOME=" + (home.path() / "data").string()};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    // "1024" becomes --nofile=1024:1024, the soft and the hard limit alike. prlimit then replaces
    // itself with the studio, so pid() and child() reach the studio and not a wrapper.
    dv::process::SpawnOptions o({"prlimit", "--nofile=" + nofile + ":" + nofile, "--", studio_program()}, env);
    o.in = dv::process::Stdio::null;
    o.out = dv::process::Stdio::pipe;
    o.err = dv::process::Stdio::null;
    o.kill_on_drop = true;
    auto c = dv::process::spawn(o);
    if (!c) throw std::runtime_error(c.error());
    child_ = std::move(*c);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The line may arrive in pieces, so they are joined until a line break comes, the output
    // closes or the deadline passes.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{child_.stdout_fd(), POLLIN, 0};
      // Waiting at most a second at a time brings the loop back to its deadline even when the
      // studio prints nothing.
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[512];
      const auto n = ::read(child_.stdout_fd(), buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("Dravolin: http://127\\.0\\.0\\.1:(\\d+)/#key=(\\S+)")))
      throw std::runtime_error("no address announced: " + line);
    port = static_cast<std::uint16_t>(std::stoi(m[1]));
    // The key is percent-encoded in the address, but the requests send it plain.
    key = percent_decoded(m[2]);
  }
  int pid() const { return child_.pid(); }
  dv::process::Child& child() { return child_; }

  std::uint16_t port = 0;
  std::string key;

 private:
  dv::process::Child child_;
};

// A TCP connection to PORT on the loopback address; -1 when refused.
inline int connect_loopback(std::uint16_t port) {
  // The caller owns the returned descriptor and must close it.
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

// A greet on SOCKET, answered within LIMIT.
}  // namespace dv::test
