/*
 * Supplies SQLite's database name; ":memory:" is its own word for an in-memory database.
 */
#include "profiles/sqlite_file.h"

#include "core/text/blank.h"

namespace dv::profiles {

std::string sqlite_database_path(const std::optional<std::string>& database) {
  return database && !dv::text::is_blank(*database) ? *database : std::string(":memory:");
}

}  // namespace dv::profiles
