// Which engine module serves a session.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::profiles {

enum class EngineKind { Mysql, Mssql, Postgres, Sqlite, Interbase };

// The variant name that messages insert ("Mysql", "Postgres", ...).
std::string_view engine_kind_name(EngineKind k);
// The text profiles store ("mysql", "mssql", "postgres", "sqlite", "interbase").
std::string_view engine_kind_text(EngineKind k);
// The port a profile without one connects to.
std::uint16_t default_port(EngineKind k);

}  // namespace dv::profiles
