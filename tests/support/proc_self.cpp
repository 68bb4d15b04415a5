/*
 * Lists directories under /proc/self and parses the kernel's text tables into counts and socket
 * records. TCP details come from joining two sources on the socket's inode: the tcp tables give
 * ports and state, the descriptor links give the number and close-on-exec flag. Each call reads
 * afresh and keeps nothing, so a result is a snapshot that other threads can outdate.
 */
#include "support/proc_self.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace dv::test {
namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that can't be opened gives an empty list, the same as an empty one.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Indexed by the kernel's state number, so the order matters: 0A in the table is 10, LISTEN.
const char* const kStates[] = {"",          "ESTABLISHED", "SYN_SENT",   "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2",
                               "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING"};

// inode -> socket, from a /proc/net/tcp table.
void read_tcp_table(const std::string& path, std::map<std::string, OwnTcpSocket>& by_inode) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // The columns are split on blanks, so the paired queue and timer values count as one word each
    // and the inode is the tenth.
    f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto port_of = [](const std::string& address) {
      // Ports are hex after the colon: 0100007F:1F90 gives 8080.
      return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    const unsigned s = static_cast<unsigned>(std::stoul(state, nullptr, 16));
    // The descriptor and flag are placeholders until own_tcp_sockets fills them in. A state past
    // the table keeps its hex text.
    by_inode[inode] = {-1, false, port_of(local), port_of(remote), s < std::size(kStates) ? kStates[s] : state};
  }
}

struct OwnSocket {
  int fd;
  std::string inode;
  bool close_on_exec;
};

// Every descriptor of this process that is a socket.
std::vector<OwnSocket> own_sockets() {
  std::vector<OwnSocket> out;
  for (const auto& fd : entries("/proc/self/fd")) {
    char target[128];
    const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    // The descriptor that entries listed with is closed by now, so its link fails here and is
    // skipped.
    if (n <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link.rfind("socket:[", 0) != 0) continue;
    const int number = std::stoi(fd);
    const int flags = fcntl(number, F_GETFD);
    // From "socket:[12345]", 14 characters, substr(8, 5) leaves 12345. If the flags can't be read,
    // the socket counts as kept across exec.
    out.push_back({number, link.substr(8, link.size() - 9), flags >= 0 && (flags & FD_CLOEXEC)});
  }
  return out;
}

}  // namespace

ProcessReadings read_process() {
  ProcessReadings r;
  r.descriptors = entries("/proc/self/fd").size() - 1;  // less the one listing them
  r.threads = entries("/proc/self/task").size();
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The figure is in kB; stoull skips the blanks before it and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) r.resident_bytes = std::stoull(line.substr(6)) * 1024;
  }
  return r;
}

std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  for (const auto& task : entries("/proc/self/task")) {
    std::ifstream comm("/proc/self/task/" + task + "/comm");
    std::string got;
    std::getline(comm, got);
    // The kernel cuts thread names to 15 characters, so a longer name never matches.
    if (got == name) ++n;
  }
  return n;
}

std::vector<std::string> sockets_kept_across_exec() {
  std::vector<std::string> out;
  for (const auto& s : own_sockets()) {
    if (!s.close_on_exec) out.push_back(std::to_string(s.fd) + " -> socket:[" + s.inode + "]");
  }
  return out;
}

std::vector<OwnTcpSocket> own_tcp_sockets() {
  std::map<std::string, OwnTcpSocket> by_inode;
  read_tcp_table("/proc/self/net/tcp", by_inode);
  read_tcp_table("/proc/self/net/tcp6", by_inode);
  std::vector<OwnTcpSocket> out;
  for (const auto& own : own_sockets()) {
    const auto found = by_inode.find(own.inode);
    // Sockets outside both tables, such as Unix ones, are dropped. Duplicated descriptors of one
    // socket each get their own entry.
    if (found == by_inode.end()) continue;
    OwnTcpSocket s = found->second;
    s.fd = own.fd;
    s.close_on_exec = own.close_on_exec;
    out.push_back(s);
  }
  return out;
}

}  // namespace dv::test
