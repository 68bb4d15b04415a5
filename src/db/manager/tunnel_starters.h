// The real tunnel modules, as every DbManager built for use installs them.
#pragma once

#include "db/manager/manager.h"

namespace dv::db {

TunnelStarters make_tunnel_starters();

}  // namespace dv::db
