#include "db/manager/job_batches.h"

#include "db/manager/database_arg.h"
#include "db/manager/manager.h"

namespace dv::db {

JobBatches::JobBatches(DbManager& manager, ConnectionHandle handle, std::string database, std::string table,
                       Committed committed)
    : manager_(manager),
      handle_(std::move(handle)),
      database_(std::move(database)),
      table_(std::move(table)),
      committed_(std::move(committed)),
      told_([this](std::uint64_t written) {
        const std::uint64_t rows = untold_.empty() ? 0 : untold_.front();
        if (!untold_.empty()) untold_.pop_front();
        committed_(rows, written);
      }) {}

DbResult<void> JobBatches::write(const std::vector<DataChange>& changes) {
  // Looked up at every batch, as apply_data_changes does: the session may
  // have ended since the last one.
  auto kind = manager_.lookup_engine_kind(handle_.session_id);
  DbConnection* engine = kind ? &manager_.engine(*kind) : nullptr;
  if (engine != engine_) {
    // Another engine's notes (a session of that id connected again as
    // another engine) end with the batch they may still be committing.
    if (auto settled = finish(); !settled) return settled;
    notes_.reset();
    engine_ = engine;
  }
  if (!kind) return db_fail(std::move(kind).error());
  untold_.push_back(changes.size());
  auto done = engine->apply_job_batch(handle_, DatabaseArg{single_database(*kind)}(database_), table_, changes, notes_,
                                      told_);
  if (!done) untold_.clear();
  return done;
}

DbResult<void> JobBatches::finish() {
  if (!notes_) return {};
  auto settled = notes_->settle(told_);
  if (!settled) untold_.clear();
  return settled;
}

}  // namespace dv::db
