// A connection of the session's own for a long job (a backup, a pack):
// opened as the session's pool opens them but outside it, so that the job
// never starves the page of the pool's connections; held in DATABASE and
// closed when the lease ends.
#pragma once

#include <memory>

#include "db/dedicated_connection.h"
#include "db/manager/manager.h"

namespace dv::db {

namespace mysql {
class MysqlPool;
}

// The pool of a session the MySQL engine serves; null for any other session.
DbResult<std::shared_ptr<mysql::MysqlPool>> mysql_session_pool(DbManager& manager, const ConnectionHandle& h);

// MySQL and MariaDB sessions; the other engines refuse for now.
// MULTI_STATEMENTS: execute takes several statements in one text.
//
//   auto conn = dv::db::lease_dedicated(manager, handle, database);
//   if (!conn) return dv::unexpected(conn.error().message());
//   (void)(*conn)->execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
//   auto streamed = (*conn)->stream_rows("SELECT ...", sink);  // sink: a RowValueSink
//   // the connection closes when *conn (a unique_ptr) goes
DbResult<std::unique_ptr<DedicatedConnection>> lease_dedicated(DbManager& manager, const ConnectionHandle& h,
                                                               const OptText& database, bool multi_statements = false);

}  // namespace dv::db
