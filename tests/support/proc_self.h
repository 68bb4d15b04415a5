// What the test process holds, read from /proc/self: descriptors, threads,
// resident memory, and the TCP connections among its descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dv::test {

struct ProcessReadings {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  std::size_t resident_bytes = 0;
};

ProcessReadings read_process();

// The threads whose name (comm) is NAME.
std::size_t threads_named(const std::string& name);

struct OwnTcpSocket {
  int fd = -1;
  bool close_on_exec = false;
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  std::string state;  // "ESTABLISHED", "CLOSE_WAIT", "LISTEN", ...
};

// The TCP sockets (IPv4 and IPv6) that a descriptor of this process refers to.
std::vector<OwnTcpSocket> own_tcp_sockets();

// The descriptors of sockets that a started program would inherit (no
// FD_CLOEXEC), as "fd -> socket:[inode]".
std::vector<std::string> sockets_kept_across_exec();

}  // namespace dv::test
