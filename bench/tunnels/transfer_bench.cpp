// One large query result (100 rows of 1 MiB, about 100 MB) through a
// PostgreSQL session into the run_query reply's JSON text, over the route
// named by the first argument, timed from outside (bench/tunnels/run.sh):
//
//   dv_bench_tunnel_transfer direct [PORT]  straight to the server, or to
//                                           PORT on loopback (a forward)
//   dv_bench_tunnel_transfer ssh            through the SSH tunnel
//   dv_bench_tunnel_transfer socks5         through dante
//   dv_bench_tunnel_transfer http           through tinyproxy (CONNECT)
//
// Connection values come from the environment as scripts/test-servers
// writes them (DV_POSTGRES_*, DV_SSH_*, DV_DANTE_*, DV_TINYPROXY_*).
#include <string>

#include "db/manager/tunnel_starters.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

namespace {

using dv::bench::required_env;
using dv::profiles::ProxyConfig;
using dv::profiles::ProxyKind;

constexpr std::size_t kRows = 100;

std::uint16_t port_of(const char* key) { return static_cast<std::uint16_t>(std::stoi(required_env(key))); }

// A proxy that asks for the user: PREFIX_HOST, the port under PORT_KEY,
// PREFIX_USER and PREFIX_PASSWORD.
ProxyConfig proxy_of(ProxyKind kind, const std::string& prefix, const char* port_key) {
  return {kind, required_env((prefix + "_HOST").c_str()), port_of(port_key), required_env((prefix + "_USER").c_str()),
          required_env((prefix + "_PASSWORD").c_str())};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string route = argc > 1 ? argv[1] : "";
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Postgres, "DV_POSTGRES");
  p.database = required_env("DV_POSTGRES_DATABASE");
  p.ssl = dv::profiles::SslConfig{};  // plain, so the route alone makes the difference
  if (route == "direct" && argc > 2) {
    p.host = "127.0.0.1";
    p.port = static_cast<std::uint16_t>(std::stoi(argv[2]));
  } else if (route == "ssh") {
    p.net_type = dv::profiles::NetType::SshTunnel;
    p.ssh = dv::profiles::SshConfig{required_env("DV_SSH_HOST"), port_of("DV_SSH_PORT"), required_env("DV_SSH_USER"),
                                    dv::profiles::SshAuthMethod::PublicKey, std::nullopt, required_env("DV_SSH_KEY"),
                                    std::nullopt};
  } else if (route == "socks5") {
    p.proxy = proxy_of(ProxyKind::Socks5, "DV_DANTE", "DV_DANTE_AUTH_PORT");
  } else if (route == "http") {
    p.proxy = proxy_of(ProxyKind::Http, "DV_TINYPROXY", "DV_TINYPROXY_PORT");
  } else if (route != "direct") {
    std::fprintf(stderr, "usage: %s direct [PORT] | ssh | socks5 | http\n", argv[0]);
    return 2;
  }
  dv::db::DbManager m;
  m.set_tunnel_starters(dv::db::make_tunnel_starters({required_env("DV_SSH_KNOWN_HOSTS")}));
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  return dv::bench::run_query_report(m, *h, "SELECT repeat('x', 1048576) FROM generate_series(1, 100)", std::nullopt,
                                     kRows);
}
