/*
 * Holds the process-wide read time limit and a set of open socket numbers, which one mutex guards
 * while sockets are noted, forgotten or cut.
 */
#include "db/engine_sockets.h"

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace dv::db {

namespace {

std::atomic<std::uint32_t> read_timeout_s{0};

struct OpenSockets {
  std::mutex mutex;
  std::unordered_set<int> fds;
};
OpenSockets& open_sockets() {
  // Never deleted, so a connection closed during static destruction still finds the set and its
  // mutex.
  static auto* s = new OpenSockets;
  return *s;
}

}  // namespace

void set_engine_read_timeout(std::uint32_t seconds) { read_timeout_s = seconds; }
std::uint32_t engine_read_timeout() { return read_timeout_s; }

void note_engine_socket(int fd) {
  auto& s = open_sockets();
  std::lock_guard lock(s.mutex);
  s.fds.insert(fd);
}

void forget_engine_socket(int fd) {
  auto& s = open_sockets();
  std::lock_guard lock(s.mutex);
  s.fds.erase(fd);
}

void cut_engine_connections() {
  auto& s = open_sockets();
  std::lock_guard lock(s.mutex);
  // Shutdown ends blocked reads but leaves the descriptor open; closing it stays with its owner.
  for (int fd : s.fds) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace dv::db
