/*
 * Sends the changes of several tables to the engine of one session: the kind is looked up, the
 * writer found, the tunnel revived, and a failed step ends the call before the write.
 */
#include "db/manager/change_sets.h"

#include "db/manager/database_arg.h"
#include "db/manager/manager.h"

namespace dv::db {

DbResult<std::vector<std::uint64_t>> apply_data_change_sets(DbManager& manager, const ConnectionHandle& h,
                                                            const std::string& database,
                                                            const std::vector<DataChangeSet>& sets) {
  auto kind = manager.lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  // Null when the engine behind the DbConnection is not a ChangeSetWriter as well.
  auto* writer = dynamic_cast<ChangeSetWriter*>(&manager.engine(*kind));
  if (!writer) return db_fail(DbError::unknown("Bu sürücü birden çok tabloya tek işlemde yazamıyor"));
  if (auto road = manager.revive_tunnel(h.session_id); !road) return db_fail(std::move(road).error());
  return writer->apply_data_change_sets(h, DatabaseArg{single_database(*kind)}(database), sets);
}

}  // namespace dv::db
