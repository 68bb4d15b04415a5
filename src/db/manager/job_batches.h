// A long job's insert batches into one table (an import's, a sync's), each
// written as apply_data_changes writes it: one transaction a batch. The
// engine's notes of the table from the first batch serve this job's later
// batches and go with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/job_batch_writer.h"

namespace dv::db {

class DbManager;

class JobBatches {
 public:
  JobBatches(DbManager& manager, ConnectionHandle handle, std::string database, std::string table);

  DbResult<std::uint64_t> write(const std::vector<DataChange>& changes);

 private:
  DbManager& manager_;
  ConnectionHandle handle_;
  std::string database_;
  std::string table_;
  std::unique_ptr<BatchNotes> notes_;
};

}  // namespace dv::db
