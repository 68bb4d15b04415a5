// MySQL/MariaDB connections of a session's own for long jobs: opened with
// the session pool's options (its tunnel's port included) but never part of
// the pool, closed when the lease ends.
#pragma once

#include <memory>
#include <string>

#include "core/expected.h"
#include "db/mysql/mysql_connection.h"
#include "db/mysql/mysql_pool.h"
#include "db/traits.h"

namespace dv::db::mysql {

// A connection opened with the pool's options outside it, in DATABASE
// (blank: the profile's). MULTI_STATEMENTS: it takes several statements in
// one text (a restore's pieces), which the pool's connections never do.
DbResult<std::unique_ptr<MysqlConnection>> mysql_open_outside(MysqlPool& pool, const OptText& database,
                                                              bool multi_statements);

// That connection as a JobConnection.
DbResult<std::unique_ptr<JobConnection>> mysql_open_job_connection(MysqlPool& pool, const OptText& database,
                                                                   bool multi_statements = false);

// The rows of the statement value by value into SINK, as the server sends
// them. false: the sink stopped, and the connection is marked lost (its
// close does not read the rest).
dv::Expected<bool> mysql_stream_values(MysqlConnection& c, const std::string& sql, RowValueSink& sink);

}  // namespace dv::db::mysql
