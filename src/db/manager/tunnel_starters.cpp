/*
 * Builds the two callbacks through which the manager starts SSH and proxy tunnels. Each calls its
 * tunnel module, passes a failure on as a database error, and otherwise moves the module's stop
 * function and other parts into the handle the manager keeps.
 */
#include "db/manager/tunnel_starters.h"

#include "db/tunnels/proxy_tunnel.h"
#include "db/tunnels/ssh_tunnel.h"

namespace dv::db {

namespace {

AbortHandle abort_of(std::function<void()> stop) { return AbortHandle(std::move(stop)); }

}  // namespace

TunnelStarters make_tunnel_starters(const tunnels::SshTunnelSettings& ssh) {
  TunnelStarters t;
  // The settings are captured by copy because the callback outlives this call, and the default
  // argument is a temporary.
  t.start_ssh = [ssh](const dv::profiles::SessionConfig& working) -> DbResult<SshTunnelHandle> {
    auto started = tunnels::start_ssh_tunnel(working, ssh);
    if (!started) return db_fail(std::move(started).error());
    return SshTunnelHandle{std::move(started->client), abort_of(std::move(started->stop)), started->local_port,
                           std::move(started->revive)};
  };
  t.start_proxy = [](const dv::profiles::SessionConfig& working,
                     const ProxyTarget& target) -> DbResult<ProxyTunnelHandle> {
    tunnels::ProxyRoute route;
    // Dereferenced without a check: the caller must use start_proxy only for a session whose proxy
    // is set.
    route.proxy = *working.proxy;
    route.target_host = target.host;
    route.target_port = target.port;
    route.time_limit = target.time_limit;
    auto started = tunnels::start_proxy_tunnel(std::move(route));
    if (!started) return db_fail(std::move(started).error());
    return ProxyTunnelHandle{abort_of(std::move(started->stop)), started->local_port, std::move(started->refusal)};
  };
  return t;
}

}  // namespace dv::db
