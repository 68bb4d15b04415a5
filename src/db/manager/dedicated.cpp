#include "db/manager/dedicated.h"

#include "db/mysql/mysql_dedicated.h"
#include "db/mysql/mysql_engine.h"

namespace dv::db {

DbResult<std::unique_ptr<DedicatedConnection>> lease_dedicated(DbManager& manager, const ConnectionHandle& h,
                                                               const OptText& database, bool multi_statements) {
  auto kind = manager.engine_kind_of(h);
  if (!kind) return db_fail(std::move(kind).error());
  if (*kind == EngineKind::Mysql)
    if (auto* mysql = dynamic_cast<MysqlEngine*>(&manager.engine(EngineKind::Mysql))) {
      auto pool = mysql->mysql_pool_for_session(h.session_id);
      if (!pool) return db_fail(std::move(pool).error());
      return mysql_lease_dedicated(**pool, database, multi_statements);
    }
  return db_fail(DbError::driver("Bu oturum için ayrı bir bağlantı açılamıyor."));
}

}  // namespace dv::db
