// A query's rows value by value, for callers that turn each row into text
// of their own and keep none (integers exact, see RowValueSink).
#pragma once

#include <string>

#include "db/manager/manager.h"
#include "db/row_values.h"

namespace dv::db {

// SQL run in DATABASE as run_query runs it, its rows handed to SINK: as
// the server sends them on a MySQL/MariaDB session; on other engines the
// result is read whole, then handed over cell by cell. A sink that stops
// ends the read.
DbResult<void> run_query_values(DbManager& manager, const ConnectionHandle& h, const std::string& sql,
                                const OptText& database, RowValueSink& sink);

}  // namespace dv::db
