// One batch of a long job (an import, a sync) into one table, written as
// apply_data_changes writes it, with what the engine learnt of the table at
// the job's earlier batches. An engine whose batches gain from that writes
// them through this interface beside DbConnection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/error.h"

namespace dv::db {

// What an engine learnt of a table at a job's first batch, kept by the job
// for its later batches only: the next job asks again, since the table may
// have changed in between. Each engine keeps its own kind of note.
class BatchNotes {
 public:
  virtual ~BatchNotes() = default;
};

class JobBatchWriter {
 public:
  virtual ~JobBatchWriter() = default;
  // NOTES starts empty at the job's first batch; the engine fills it.
  virtual DbResult<std::uint64_t> apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                                  const std::string& table, const std::vector<DataChange>& changes,
                                                  std::unique_ptr<BatchNotes>& notes) = 0;
};

}  // namespace dv::db
