// The profile's own types as the database layer names them: a session is
// opened from a profile, and a handle reports the route and proxy kind that
// profile asked for, in the same JSON texts.
#pragma once

#include "profiles/engine_kind.h"
#include "profiles/session_config.h"

namespace dv::db {

using dv::profiles::default_port;
using dv::profiles::engine_kind_name;
using dv::profiles::engine_kind_text;
using dv::profiles::EngineKind;
using dv::profiles::NetType;
using dv::profiles::ProxyKind;

}  // namespace dv::db
