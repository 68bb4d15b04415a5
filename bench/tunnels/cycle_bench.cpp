// Connect, first row, disconnect: one session's whole life, by every route
// to MariaDB and PostgreSQL (direct, SSH with a password and with a key,
// SOCKS5 through dante, HTTP CONNECT through tinyproxy), in one process.
// The routes take turns, cycle after cycle, so that a drift of the machine
// weighs on each alike; each route's median is printed with its ratio to
// the direct route of the same server, beside the servers' own share: the
// same route taken by a bare client (see floor_probe), whose ratio is the
// best any client could reach.
//
//   dv_bench_tunnel_cycle [CYCLES]   (default 50)
//
// Connection values come from the environment as scripts/test-servers
// writes them (DV_MARIADB_*, DV_POSTGRES_*, DV_SSH_*, DV_DANTE_*, DV_TINYPROXY_*).
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <libssh/libssh.h>

#include "core/text/base64.h"
#include "db/manager/tunnel_starters.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"

namespace {

using dv::bench::required_env;
using dv::profiles::EngineKind;
using dv::profiles::ProxyConfig;
using dv::profiles::ProxyKind;
using dv::profiles::SessionConfig;
using dv::profiles::SshAuthMethod;
using dv::profiles::SshConfig;
using Clock = std::chrono::steady_clock;

std::uint16_t port_of(const char* key) { return static_cast<std::uint16_t>(std::stoi(required_env(key))); }

struct Route {
  std::string name;
  SessionConfig profile;
  std::vector<double> ms;
  std::vector<double> floor_ms;  // the bare client's way to the first answer
};

// What the route's servers take by themselves: a bare blocking client of
// the same protocols, from its TCP connect to the database server's first
// answer (MariaDB's greeting; PostgreSQL's answer to an SSL request), with
// nothing of the studio around it. Added to the direct cycle, it is the
// best cycle any client could reach by that route.
namespace floor_probe {

int tcp_connect(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = socket(found->ai_family, SOCK_STREAM, 0);
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

bool send_all(int fd, const std::string& bytes) { return write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }

bool read_exactly(int fd, std::size_t n) {
  char buf[512];
  while (n > 0) {
    const ssize_t got = read(fd, buf, std::min(n, sizeof buf));
    if (got <= 0) return false;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

const std::string kSslRequest("\x00\x00\x00\x08\x04\xd2\x16\x2f", 8);

// The database's first answer on an open byte stream.
template <class Write, class Read>
bool first_answer(bool postgres, Write write_fn, Read read_fn) {
  if (postgres && !write_fn(kSslRequest)) return false;
  return read_fn();
}

bool by_proxy(const SessionConfig& p) {
  const auto& proxy = *p.proxy;
  int fd = tcp_connect(proxy.host, *proxy.port);
  if (fd < 0) return false;
  const bool postgres = p.db_type == EngineKind::Postgres;
  bool ok;
  if (proxy.kind == ProxyKind::Socks5) {
    const std::string u = *proxy.username, pw = *proxy.password;
    std::string connect_request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    connect_request += static_cast<char>(*p.port >> 8);
    connect_request += static_cast<char>(*p.port & 0xff);
    ok = send_all(fd, std::string("\x05\x01\x02", 3)) && read_exactly(fd, 2) &&
         send_all(fd, std::string("\x01") + char(u.size()) + u + char(pw.size()) + pw) && read_exactly(fd, 2) &&
         send_all(fd, connect_request) && read_exactly(fd, 10);
  } else {
    const std::string target = fmt::format("127.0.0.1:{}", *p.port);
    ok = send_all(fd, fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\nProxy-Authorization: Basic {1}\r\n\r\n", target,
                                  dv::text::base64_encode(*proxy.username + ":" + *proxy.password)));
    std::string reply;
    char c;
    while (ok && !reply.ends_with("\r\n\r\n")) {
      ok = read(fd, &c, 1) == 1;
      reply += c;
    }
  }
  ok = ok && first_answer(postgres, [&](const std::string& b) { return send_all(fd, b); },
                          [&] { return read_exactly(fd, 1); });
  close(fd);
  return ok;
}

bool by_ssh(const SessionConfig& p, ssh_key key) {
  const auto& ssh = *p.ssh;
  ssh_session s = ssh_new();
  int no = 0;
  unsigned port = ssh.port;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_HOST, ssh.host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, ssh.user.c_str());
  bool ok = ssh_connect(s) == SSH_OK &&
            (key ? ssh_userauth_publickey(s, nullptr, key) : ssh_userauth_password(s, nullptr, ssh.password->c_str())) ==
                SSH_AUTH_SUCCESS;
  ssh_channel ch = ok ? ssh_channel_new(s) : nullptr;
  ok = ok && ssh_channel_open_forward(ch, p.host.c_str(), *p.port, "127.0.0.1", 0) == SSH_OK;
  char buf[512];
  ok = ok && first_answer(p.db_type == EngineKind::Postgres,
                          [&](const std::string& b) { return ssh_channel_write(ch, b.data(), b.size()) == int(b.size()); },
                          [&] { return ssh_channel_read(ch, buf, sizeof buf, 0) > 0; });
  if (ch) ssh_channel_free(ch);
  ssh_disconnect(s);
  ssh_free(s);
  return ok;
}

}  // namespace floor_probe


std::vector<Route> routes_to(const SessionConfig& direct, const std::string& server) {
  const SshConfig ssh{required_env("DV_SSH_HOST"), port_of("DV_SSH_PORT"), required_env("DV_SSH_USER"),
                      SshAuthMethod::Password, required_env("DV_SSH_PASSWORD"), std::nullopt, std::nullopt};
  SshConfig by_key = ssh;
  by_key.auth_method = SshAuthMethod::PublicKey;
  by_key.password.reset();
  by_key.key_path = required_env("DV_SSH_KEY");
  std::vector<Route> out;
  const auto add = [&](const char* name, auto change) {
    Route r{server + ", " + name, direct, {}, {}};
    change(r.profile);
    out.push_back(std::move(r));
  };
  add("direct", [](SessionConfig&) {});
  add("SSH password", [&](SessionConfig& p) {
    p.net_type = dv::profiles::NetType::SshTunnel;
    p.ssh = ssh;
  });
  add("SSH key", [&](SessionConfig& p) {
    p.net_type = dv::profiles::NetType::SshTunnel;
    p.ssh = by_key;
  });
  add("SOCKS5", [](SessionConfig& p) {
    p.proxy = ProxyConfig{ProxyKind::Socks5, required_env("DV_DANTE_HOST"), port_of("DV_DANTE_AUTH_PORT"),
                          required_env("DV_DANTE_USER"), required_env("DV_DANTE_PASSWORD")};
  });
  add("HTTP CONNECT", [](SessionConfig& p) {
    p.proxy = ProxyConfig{ProxyKind::Http, required_env("DV_TINYPROXY_HOST"), port_of("DV_TINYPROXY_PORT"),
                          required_env("DV_TINYPROXY_USER"), required_env("DV_TINYPROXY_PASSWORD")};
  });
  return out;
}

// One session's life in milliseconds, or a negative number after a failure.
double cycle(dv::db::DbManager& m, const Route& r) {
  const auto began = Clock::now();
  auto h = m.connect(r.profile);
  if (!h) {
    std::fprintf(stderr, "%s: %s\n", r.name.c_str(), h.error().message().c_str());
    return -1;
  }
  auto q = m.run_query(*h, "SELECT 'first row'", std::nullopt);
  if (!q || q->rows.size() != 1) {
    std::fprintf(stderr, "%s: %s\n", r.name.c_str(), q ? "no row" : q.error().message().c_str());
    return -1;
  }
  if (!m.disconnect(*h)) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// The bare client's way by R in milliseconds, or a negative number.
double floor_cycle(const Route& r, ssh_key key) {
  const auto began = Clock::now();
  const auto& p = r.profile;
  bool ok;
  if (p.ssh) {
    ok = floor_probe::by_ssh(p, p.ssh->auth_method == SshAuthMethod::PublicKey ? key : nullptr);
  } else if (p.proxy) {
    ok = floor_probe::by_proxy(p);
  } else {
    const int fd = floor_probe::tcp_connect(p.host, *p.port);
    ok = fd >= 0 && floor_probe::first_answer(
                        p.db_type == EngineKind::Postgres,
                        [&](const std::string& b) { return floor_probe::send_all(fd, b); },
                        [&] { return floor_probe::read_exactly(fd, 1); });
    if (fd >= 0) close(fd);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: the bare client failed\n", r.name.c_str());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  auto my = dv::bench::server_profile(EngineKind::Mysql, "DV_MARIADB");
  auto pg = dv::bench::server_profile(EngineKind::Postgres, "DV_POSTGRES");
  pg.database = required_env("DV_POSTGRES_DATABASE");
  pg.ssl = dv::profiles::SslConfig{};  // plain, so the route alone makes the difference
  for (auto* p : {&my, &pg}) p->id.clear();
  std::vector<std::vector<Route>> servers{routes_to(my, "MariaDB"), routes_to(pg, "PostgreSQL")};

  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(required_env("DV_SSH_KEY").c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    std::fprintf(stderr, "the SSH key cannot be read\n");
    return 1;
  }
  dv::db::DbManager m;
  m.set_tunnel_starters(dv::db::make_tunnel_starters({required_env("DV_SSH_KNOWN_HOSTS")}));
  // One round unmeasured: the first session of a kind sets up what stays.
  for (auto& routes : servers)
    for (auto& r : routes)
      if (cycle(m, r) < 0) return 1;
  for (int n = 0; n < cycles; ++n) {
    for (auto& routes : servers) {
      for (auto& r : routes) {
        const double ms = cycle(m, r);
        const double floor = floor_cycle(r, key);
        if (ms < 0 || floor < 0) return 1;
        r.ms.push_back(ms);
        r.floor_ms.push_back(floor);
      }
    }
  }
  ssh_key_free(key);
  std::printf("connect, first row, disconnect: median of %d cycles; the servers' share: a bare client's way to\n"
              "the database's first answer by the route, beyond the direct one's, added to the direct cycle\n",
              cycles);
  for (const auto& routes : servers) {
    const double direct = median(routes.front().ms);
    const double direct_floor = median(routes.front().floor_ms);
    for (const auto& r : routes) {
      const double best = direct + std::max(0.0, median(r.floor_ms) - direct_floor);
      std::printf("  %-26s %8.2f ms  %5.2fx direct   servers' share %8.2f ms  best %5.2fx\n", r.name.c_str(),
                  median(r.ms), median(r.ms) / direct, median(r.floor_ms) - direct_floor, best / direct);
    }
  }
  return 0;
}
