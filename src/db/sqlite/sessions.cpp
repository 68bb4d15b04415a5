// connect, disconnect, ping and the session lookup of the SQLite engine.
#include <sqlite3.h>

#include "db/session_id.h"
#include "db/sqlite/file_path.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/statement.h"

namespace dv::db::sqlite {

DbResult<ConnectionHandle> SqliteEngine::connect_request(const SqliteConnectRequest& request) {
  OpenOptions options;
  // The path is used as typed, not trimmed: " :memory:" is a file.
  options.path = sqlite_database_path(request.database);
  options.in_memory = options.path == ":memory:";
  options.busy_timeout = pool_acquire_timeout(request.timeout);
  if (request.password && !request.password->empty()) options.key = request.password;

  auto pool = std::make_shared<SqlitePool>(options, sqlite_pool_settings(options.in_memory, request.timeout));
  {
    // Open one connection now, so a bad path fails here; it goes back to the
    // pool (and is the in-memory database's only connection). SQLite reads
    // nothing at open, so read the schema too: a file that is not a database
    // (or a wrong key) fails here, not on every later command.
    auto lease = pool->acquire();
    if (!lease) return db_fail(DbError::connection(std::move(lease).error()));
    if (auto read = (*lease)->exec("SELECT COUNT(*) FROM sqlite_master"); !read) {
      lease->discard();
      return db_fail(DbError::connection(std::move(read).error()));
    }
  }

  ConnectionHandle handle;
  {
    auto lease = pool->acquire();
    if (lease) {
      auto st = Statement::prepare(**lease, "SELECT sqlite_version()");
      if (st) {
        auto step = st->step();
        if (step && *step == Statement::Step::Row) {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0));
          if (t) handle.server_version = std::string(t);
        }
      }
    }
  }

  handle.session_id = session_id_for(request.id);
  paths_.put(handle.session_id, options.path);
  // The replaced pool, if any, lives on until its last running operation ends.
  pools_.put(handle.session_id, pool);
  handle.connected_at_ms = now_unix_ms();
  return handle;
}

DbResult<void> SqliteEngine::disconnect(const ConnectionHandle& h) {
  if (auto pool = pools_.take(h.session_id)) {
    if (*pool) (*pool)->close();
  }
  paths_.take(h.session_id);
  return {};
}

bool SqliteEngine::ping(const ConnectionHandle& h) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return false;
  auto lease = (*pool)->acquire();
  if (!lease) return false;
  auto st = Statement::prepare(**lease, "SELECT 1");
  return st && st->step();
}

DbResult<std::shared_ptr<SqlitePool>> SqliteEngine::sqlite_pool_for_session(const std::string& session_id) const {
  auto pool = pools_.get(session_id);
  if (!pool || !*pool) return db_fail(DbError::session_not_found(session_id));
  return std::move(*pool);
}

}  // namespace dv::db::sqlite
