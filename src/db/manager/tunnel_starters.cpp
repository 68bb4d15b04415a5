#include "db/manager/tunnel_starters.h"

#include "db/tunnels/proxy_tunnel.h"

namespace dv::db {

namespace {

AbortHandle abort_of(std::function<void()> stop) { return AbortHandle(std::move(stop)); }

}  // namespace

TunnelStarters make_tunnel_starters() {
  TunnelStarters t;
  t.start_proxy = [](const dv::profiles::SessionConfig& working,
                     const ProxyTarget& target) -> DbResult<ProxyTunnelHandle> {
    tunnels::ProxyRoute route;
    route.proxy = *working.proxy;
    route.target_host = target.host;
    route.target_port = target.port;
    route.time_limit = target.time_limit;
    auto started = tunnels::start_proxy_tunnel(std::move(route));
    if (!started) return db_fail(std::move(started).error());
    return ProxyTunnelHandle{abort_of(std::move(started->stop)), started->local_port};
  };
  return t;
}

}  // namespace dv::db
