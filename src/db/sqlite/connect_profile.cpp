// connect from a saved profile: the fields SQLite reads of it.
#include "db/sqlite/sqlite_engine.h"

namespace dv::db {

DbResult<ConnectionHandle> SqliteEngine::connect(const dv::app::SessionConfig&) {
  // Placeholder until the profile record lands in src/app.
  return db_fail(DbError::connection("SQLite profili okunamadı"));
}

}  // namespace dv::db
