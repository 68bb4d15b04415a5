// Which file a SQLite profile names: read by the engine that opens it and by
// the check of the profile's files before any connection is made.
#pragma once

#include <optional>
#include <string>

namespace dv::profiles {

// The profile's database text as typed (not trimmed), or ":memory:" when it is
// absent or blank.
std::string sqlite_database_path(const std::optional<std::string>& database);

}  // namespace dv::profiles
