#include "db/sqlite/file_path.h"

#include <filesystem>
#include <system_error>

#include "core/text/blank.h"

namespace dv::db::sqlite {

std::string sqlite_database_path(const std::optional<std::string>& database) {
  return database && !text::is_blank(*database) ? *database : std::string(":memory:");
}

DbResult<void> require_existing_sqlite_file(const dv::profiles::SessionConfig& profile) {
  if (profile.db_type != dv::profiles::EngineKind::Sqlite) return {};
  const std::string path = sqlite_database_path(profile.database);
  if (path == ":memory:") return {};
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(path), ec)) return {};
  return db_fail(DbError::connection("SQLite dosyası bulunamadı: " + path));
}

}  // namespace dv::db::sqlite
