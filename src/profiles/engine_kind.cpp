/*
 * Maps an engine kind to its message name, its stored text and its port by plain switches that
 * share no state.
 */
#include "profiles/engine_kind.h"

namespace dv::profiles {

std::string_view engine_kind_name(EngineKind k) {
  switch (k) {
    case EngineKind::Mysql: return "Mysql";
    case EngineKind::Mssql: return "Mssql";
    case EngineKind::Postgres: return "Postgres";
    case EngineKind::Sqlite: return "Sqlite";
    case EngineKind::Interbase: return "Interbase";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; a new kind needs its
  // own case in all three switches.
  return "Mysql";
}

// The spellings must stay equal to those of json_enum for EngineKind in session_config.h, which
// reads them back.
std::string_view engine_kind_text(EngineKind k) {
  switch (k) {
    case EngineKind::Mysql: return "mysql";
    case EngineKind::Mssql: return "mssql";
    case EngineKind::Postgres: return "postgres";
    case EngineKind::Sqlite: return "sqlite";
    case EngineKind::Interbase: return "interbase";
  }
  return "mysql";
}

std::uint16_t default_port(EngineKind k) {
  switch (k) {
    case EngineKind::Mysql: return 3306;
    case EngineKind::Mssql: return 1433;
    case EngineKind::Postgres: return 5432;
    // SQLite opens a file, so it has no port.
    case EngineKind::Sqlite: return 0;
    case EngineKind::Interbase: return 3050;
  }
  return 0;
}

}  // namespace dv::profiles
