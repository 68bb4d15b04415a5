// A query tab's own MySQL/MariaDB connection: opened as the session's pool
// opens its connections but outside it, it runs the user's statements by
// the text protocol, as the server's own client sends them (so PREPARE and
// EXECUTE work), and can be stopped from another thread.
#pragma once

#include <memory>

#include "db/mysql/mysql_pool.h"
#include "db/traits.h"

namespace dv::db::mysql {

DbResult<std::unique_ptr<LeasedConnection>> mysql_open_tab_connection(MysqlPool& pool, const OptText& database);

// The text by the text protocol, the rows of its first result with columns
// read as the server sends them and at most MAX_ROWS of them kept (0: all);
// TRUNCATED tells whether there were more. affected_rows: the rows of that
// result, or what the statements without rows changed.
dv::Expected<QueryResult> mysql_run_text_capped(MysqlConnection& c, const std::string& sql, std::size_t max_rows,
                                                bool& truncated);

}  // namespace dv::db::mysql
