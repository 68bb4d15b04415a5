/*
 * Starts a private sshd from a copy of the shared configuration with the port replaced, and acts
 * on its sessions by signals. The sessions have no handle here: they are found in /proc as the
 * processes below the listener, so the spawned child has to be the listener itself. Stopped pids
 * are kept in stopped_ until continue_sessions() wakes them, which the destructor also does.
 */
#include "support/own_sshd.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/free_port.h"
#include "support/test_servers.h"

namespace dv::test {

namespace {

// Every process below ROOT, from /proc's parent links.
std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> links;  // (pid, parent)
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    links.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
  }
  std::vector<pid_t> out{root};
  // Walks down level by level, as out grows while it is read: with root 10 and links (11, 10) and
  // (12, 11) it becomes 10, 11, 12, and the root is then taken off.
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, parent] : links)
      if (parent == out[i]) out.push_back(pid);
  out.erase(out.begin());
  return out;
}

// Running, or stopped: not yet reaped or a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

OwnSshd::OwnSshd() : port_(free_loopback_port()) {
  const auto shared = server_env("DV_SSH_CONFIG");
  if (!shared) {
    ADD_FAILURE() << "no test sshd configuration (DV_SSH_CONFIG)";
    return;
  }
  const auto config = dir_.path() / "sshd.conf";
  // The $1 puts back the line break the pattern took. Port must stand right at the start of a
  // line, so "#Port 22" is left alone, and no line is added if there is none.
  write_file(config, std::regex_replace(read_file(*shared), std::regex("(^|\n)Port [0-9]+"),
                                        "$1Port " + std::to_string(port_)));
  // With -D sshd stays in the foreground; otherwise it would fork away and the spawned pid would
  // no longer be the listener's.
  dv::process::SpawnOptions o({"/usr/sbin/sshd", "-D", "-e", "-f", config.string(), "-o",
                               "PidFile=" + (dir_.path() / "sshd.pid").string()});
  o.in = o.out = dv::process::Stdio::null;
  o.err = dv::process::Stdio::null;
  o.kill_on_drop = true;
  auto c = dv::process::spawn(o);
  if (!c) {
    ADD_FAILURE() << "sshd: " << c.error();
    return;
  }
  server_ = std::move(*c);
  // Up once it accepts (a refused connect is at once, so this waits on the server).
  for (int i = 0; i < 600; ++i) {
    if (accepts(port_)) return;
    auto ended = server_.wait_for(std::chrono::milliseconds(50));
    if (ended && *ended) break;
  }
  ADD_FAILURE() << "sshd did not come up on port " << port_;
}

OwnSshd::~OwnSshd() {
  // Killing the listener does not wake its stopped sessions, which would be left behind frozen.
  continue_sessions();
  if (server_.pid() > 0) {
    (void)server_.kill();
    (void)server_.wait();
  }
}

void OwnSshd::stop_sessions() {
  if (server_.pid() <= 0) return;
  for (pid_t p : descendants(server_.pid()))
    if (::kill(p, SIGSTOP) == 0) stopped_.push_back(p);
}

void OwnSshd::kill_sessions() {
  if (server_.pid() <= 0) return;
  // Listed once, before any signal: when a parent dies its children get another parent and could
  // no longer be found below the listener.
  const auto serving = descendants(server_.pid());
  for (pid_t p : serving) ::kill(p, SIGKILL);
  // Gone once each is reaped or a zombie: its sockets are closed by then.
  for (int i = 0; i < 200; ++i) {
    bool left = false;
    for (pid_t p : serving) left = left || alive(p);
    if (!left) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ADD_FAILURE() << "sshd's sessions did not end";
}

void OwnSshd::continue_sessions() {
  for (pid_t p : stopped_) ::kill(p, SIGCONT);
  // Forgotten, so a later call cannot signal a pid the system has since given to another process.
  stopped_.clear();
}

}  // namespace dv::test
