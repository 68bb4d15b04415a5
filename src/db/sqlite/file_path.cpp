/*
 * Lets a profile through unless it is a SQLite one whose path, other than ":memory:", does not
 * exist on disk.
 */
#include "db/sqlite/file_path.h"

#include <filesystem>
#include <system_error>

namespace dv::db::sqlite {

DbResult<void> require_existing_sqlite_file(const dv::profiles::SessionConfig& profile) {
  if (profile.db_type != dv::profiles::EngineKind::Sqlite) return {};
  const std::string path = sqlite_database_path(profile.database);
  if (path == ":memory:") return {};
  // With an error code exists() answers false when the lookup itself fails, so such a path is
  // refused too.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(path), ec)) return {};
  return db_fail(DbError::connection("SQLite dosyası bulunamadı: " + path));
}

}  // namespace dv::db::sqlite
