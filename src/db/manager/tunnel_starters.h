// The real tunnel modules, as every DbManager built for use installs them.
#pragma once

#include "db/manager/manager.h"
#include "db/tunnels/ssh_settings.h"

namespace dv::db {

// Settings other than the defaults serve tests (their own known-hosts file,
// a short keep-alive).
TunnelStarters make_tunnel_starters(const tunnels::SshTunnelSettings& ssh = {});

}  // namespace dv::db
