// The manager's operation over ChangeSetWriter: several tables' changes of
// a session's database in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/change_set_writer.h"

namespace dv::db {

class DbManager;

// The session's engine writes the sets; an engine that cannot is refused
// before anything is written.
DbResult<std::vector<std::uint64_t>> apply_data_change_sets(DbManager& manager, const ConnectionHandle& h,
                                                            const std::string& database,
                                                            const std::vector<DataChangeSet>& sets);

}  // namespace dv::db
