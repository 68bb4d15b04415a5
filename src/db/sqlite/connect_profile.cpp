// connect from a saved profile: the fields SQLite reads of it.
#include "profiles/session_config.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db::sqlite {

DbResult<ConnectionHandle> SqliteEngine::connect(const dv::profiles::SessionConfig& profile) {
  SqliteConnectRequest request;
  request.id = profile.id;
  request.database = profile.database;
  request.password = profile.password;
  request.timeout = profile.timeout;
  return connect_request(request);
}

}  // namespace dv::db::sqlite
