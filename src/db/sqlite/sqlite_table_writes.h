// Writing a table's changes (a grid's edits, a job's batch) on one SQLite
// connection in one transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "db/change_set_writer.h"
#include "db/sqlite/database_handle.h"

namespace dv::db {

// Every set on DB in one transaction, committed; the rows each set wrote. A
// failure has rolled it back.
DbResult<std::vector<std::uint64_t>> sqlite_write_change_sets(sqlite::DatabaseHandle& db,
                                                              const std::vector<DataChangeSet>& sets);

}  // namespace dv::db
