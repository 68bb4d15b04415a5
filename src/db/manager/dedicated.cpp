/*
 * Leases a connection of its own to a MySQL session: mysql_session_pool finds the session's pool,
 * and lease_dedicated opens the connection from it or refuses when there is none.
 */
#include "db/manager/dedicated.h"

#include "db/mysql/mysql_dedicated.h"
#include "db/mysql/mysql_engine.h"

namespace dv::db {

DbResult<std::shared_ptr<mysql::MysqlPool>> mysql_session_pool(DbManager& manager, const ConnectionHandle& h) {
  auto kind = manager.engine_kind_of(h);
  if (!kind) return db_fail(std::move(kind).error());
  auto* engine = dynamic_cast<mysql::MysqlEngine*>(&manager.engine(EngineKind::Mysql));
  // A null pool in a successful result means that another engine serves the session, so callers
  // test the result first and then the pointer.
  if (*kind != EngineKind::Mysql || !engine) return std::shared_ptr<mysql::MysqlPool>();
  return engine->mysql_pool_for_session(h.session_id);
}

DbResult<std::unique_ptr<DedicatedConnection>> lease_dedicated(DbManager& manager, const ConnectionHandle& h,
                                                               const OptText& database, bool multi_statements) {
  auto pool = mysql_session_pool(manager, h);
  if (!pool) return db_fail(std::move(pool).error());
  if (*pool) return mysql::mysql_lease_dedicated(**pool, database, multi_statements);
  return db_fail(DbError::driver("Bu oturum için ayrı bir bağlantı açılamıyor."));
}

}  // namespace dv::db
