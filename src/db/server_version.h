// Server family and version as told by the engine kind and the version text
// the server reported at connect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/profile_types.h"

namespace dv::db {

enum class ServerFlavour { Mysql, Mariadb, Postgresql, Sqlite, Mssql, Firebird };

inline bool is_mysql_family(ServerFlavour f) { return f == ServerFlavour::Mysql || f == ServerFlavour::Mariadb; }

// "MySQL", "MariaDB", "PostgreSQL", "SQLite", "MSSQL", "Firebird".
std::string_view flavour_display_name(ServerFlavour f);

struct ServerVersion {
  std::string text;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  bool is_mariadb = false;
  bool operator==(const ServerVersion&) const = default;
};

std::optional<ServerVersion> parse_server_version(std::string_view text);

std::pair<ServerFlavour, std::optional<ServerVersion>> detect_server_flavour(
    EngineKind kind, const std::optional<std::string>& version_text);

}  // namespace dv::db
