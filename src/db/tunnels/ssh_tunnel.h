// The SSH tunnel: one SSH session per database session, a listener on
// 127.0.0.1 whose every connection becomes a direct TCP/IP channel of that
// session to the database server.
#pragma once

#include "db/error.h"
#include "db/tunnels/ssh_settings.h"
#include "db/tunnels/started_tunnel.h"
#include "profiles/session_config.h"

namespace dv::db::tunnels {

// Checks the profile's SSH block, connects, checks the host key and
// authenticates, then listens. `client` of the answer is the SshClient.
DbResult<StartedTunnel> start_ssh_tunnel(const dv::profiles::SessionConfig& profile,
                                         const SshTunnelSettings& settings);

}  // namespace dv::db::tunnels
