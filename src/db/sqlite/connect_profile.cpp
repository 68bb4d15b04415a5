// connect from a saved profile: the fields SQLite reads of it.
#include "profiles/session_config.h"
#include "core/text/blank.h"
#include "db/sqlite/file_path.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db::sqlite {

DbResult<ConnectionHandle> SqliteEngine::connect(const dv::profiles::SessionConfig& profile) {
  // A profile without a file would open a database nobody can find again;
  // memory is asked for by name.
  if (!profile.database || text::is_blank(*profile.database))
    return db_fail(DbError::connection(std::string(kSqliteNoPath)));
  SqliteConnectRequest request;
  request.id = profile.id;
  request.database = profile.database;
  request.password = profile.password;
  request.timeout = profile.timeout;
  return connect_request(request);
}

}  // namespace dv::db::sqlite
