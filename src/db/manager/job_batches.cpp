#include "db/manager/job_batches.h"

#include "db/manager/database_arg.h"
#include "db/manager/manager.h"

namespace dv::db {

JobBatches::JobBatches(DbManager& manager, ConnectionHandle handle, std::string database, std::string table)
    : manager_(manager), handle_(std::move(handle)), database_(std::move(database)), table_(std::move(table)) {}

DbResult<std::uint64_t> JobBatches::write(const std::vector<DataChange>& changes) {
  // Looked up at every batch, as apply_data_changes does: the session may
  // have ended since the last one.
  auto kind = manager_.lookup_engine_kind(handle_.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  auto* writer = dynamic_cast<JobBatchWriter*>(&manager_.engine(*kind));
  if (!writer) return manager_.apply_data_changes(handle_, database_, table_, changes);
  return writer->apply_job_batch(handle_, DatabaseArg{single_database(*kind)}(database_), table_, changes, notes_);
}

}  // namespace dv::db
