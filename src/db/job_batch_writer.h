// One batch of a long job (an import, a sync) into one table, written as
// apply_data_changes writes it, with what the engine learnt of the table at
// the job's earlier batches. An engine whose batches gain from that writes
// them through this interface beside DbConnection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/error.h"

namespace dv::db {

// Told of each batch of a job once it is committed, in the batches' order,
// on the writing thread: the rows it wrote.
using BatchCommitted = std::function<void(std::uint64_t written)>;

// What an engine learnt of a table at a job's first batch, kept by the job
// for its later batches only: the next job asks again, since the table may
// have changed in between. Each engine keeps its own kind of note.
class BatchNotes {
 public:
  virtual ~BatchNotes() = default;
  // Waits for a batch whose commit is still under way and tells COMMITTED
  // of it; a failure is that batch's, and nothing after it was kept.
  virtual DbResult<void> settle(const BatchCommitted& committed) {
    (void)committed;
    return {};
  }

  // Set by an engine that knows it when a batch fails by one of its rows:
  // that change's position in the batch.
  std::optional<std::size_t> refused_change;
};

// The engine's own kind of notes in NOTES, made at the job's first batch.
template <class Notes>
Notes& job_notes(std::unique_ptr<BatchNotes>& notes) {
  if (auto* mine = dynamic_cast<Notes*>(notes.get())) return *mine;
  auto made = std::make_unique<Notes>();
  Notes& mine = *made;
  notes = std::move(made);
  return mine;
}

class JobBatchWriter {
 public:
  virtual ~JobBatchWriter() = default;
  // Writes CHANGES as the job's next batch, one transaction. NOTES starts
  // empty at the job's first batch; the engine fills it. An engine may
  // still be writing or committing the batch when this returns, while the
  // job brings the next: COMMITTED hears of it, or its failure is met, at a
  // later call or at NOTES' settle.
  // A failure is that of the first batch not committed, and nothing of a
  // batch after it is kept.
  virtual DbResult<void> apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                         const std::string& table, const std::vector<DataChange>& changes,
                                         std::unique_ptr<BatchNotes>& notes, const BatchCommitted& committed) = 0;
};

}  // namespace dv::db
