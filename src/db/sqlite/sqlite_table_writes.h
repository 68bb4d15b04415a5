// Writing a table's changes (a grid's edits, a job's batch) on one SQLite
// connection in one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/sqlite/database_handle.h"
#include "db/traits.h"

namespace dv::db::sqlite {

// Every set on DB in one transaction, committed; the rows each set wrote. A
// failure has rolled it back, and REFUSED (when given) then holds the
// position in its set of the change whose statement failed, where one did.
DbResult<std::vector<std::uint64_t>> sqlite_write_change_sets(DatabaseHandle& db,
                                                              const std::vector<DataChangeSet>& sets,
                                                              std::optional<std::size_t>* refused = nullptr);

}  // namespace dv::db::sqlite
