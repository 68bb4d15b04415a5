// Connect, first row, disconnect: one session's whole life, by every route
// to MariaDB and PostgreSQL (direct, SSH with a password and with a key,
// SOCKS5 through dante, HTTP CONNECT through tinyproxy), in one process.
// The routes take turns, cycle after cycle, so that a drift of the machine
// weighs on each alike; each route's median is printed with its ratio to
// the direct route of the same server.
//
//   dv_bench_tunnel_cycle [CYCLES]   (default 50)
//
// Connection values come from the environment as scripts/test-servers
// writes them (DV_MARIADB_*, DV_POSTGRES_*, DV_SSH_*, DV_DANTE_*, DV_TINYPROXY_*).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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
};

std::vector<Route> routes_to(const SessionConfig& direct, const std::string& server) {
  const SshConfig ssh{required_env("DV_SSH_HOST"), port_of("DV_SSH_PORT"), required_env("DV_SSH_USER"),
                      SshAuthMethod::Password, required_env("DV_SSH_PASSWORD"), std::nullopt, std::nullopt};
  SshConfig by_key = ssh;
  by_key.auth_method = SshAuthMethod::PublicKey;
  by_key.password.reset();
  by_key.key_path = required_env("DV_SSH_KEY");
  std::vector<Route> out;
  const auto add = [&](const char* name, auto change) {
    Route r{server + ", " + name, direct, {}};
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
        if (ms < 0) return 1;
        r.ms.push_back(ms);
      }
    }
  }
  std::printf("connect, first row, disconnect: median of %d cycles\n", cycles);
  for (const auto& routes : servers) {
    const double direct = median(routes.front().ms);
    for (const auto& r : routes)
      std::printf("  %-26s %8.2f ms  %5.2fx direct\n", r.name.c_str(), median(r.ms), median(r.ms) / direct);
  }
  return 0;
}
