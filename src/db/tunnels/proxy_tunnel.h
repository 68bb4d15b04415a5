// The proxy tunnel: a listener on 127.0.0.1 whose every connection is carried
// through a SOCKS5 or HTTP CONNECT proxy to the database server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "db/tunnels/started_tunnel.h"
#include "profiles/session_config.h"

namespace dv::db::tunnels {

struct ProxyRoute {
  dv::profiles::ProxyConfig proxy;  // host as written; trimmed by each relay
  std::string target_host;          // trimmed
  std::uint16_t target_port = 0;
  std::chrono::milliseconds time_limit{3000};  // for connecting and the handshake
  // Told the outcome of each relay's handshake (empty: it succeeded); for tests.
  std::function<void(const std::string&)> on_handshake;
};

// What on_handshake is told of a relay that the time limit stopped.
inline constexpr std::string_view kProxyRelayTimedOut = "(zaman sınırı)";

// Binds the listener and starts the accept loop; the proxy is first
// contacted when a connection arrives. Fails with DbError Driver.
DbResult<StartedTunnel> start_proxy_tunnel(ProxyRoute route);

}  // namespace dv::db::tunnels
