// A long job's insert batches into one table (an import's, a sync's), each
// written as apply_data_changes writes it: one transaction a batch. The
// engine's notes of the table from the first batch serve this job's later
// batches and go with it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/traits.h"

namespace dv::db {

class DbManager;

class JobBatches {
 public:
  // Told of each batch once it is committed, in order: its rows, and the
  // rows it wrote.
  using Committed = std::function<void(std::uint64_t rows, std::uint64_t written)>;

  JobBatches(DbManager& manager, ConnectionHandle handle, std::string database, std::string table, Committed committed);
  JobBatches(const JobBatches&) = delete;
  JobBatches& operator=(const JobBatches&) = delete;

  // Writes one batch. Its rows or its commit may still be under way when
  // this returns, and its failure is then met at a later write or finish;
  // the batches before it committed by now have been told. A failure is
  // that of the first batch not committed, and nothing of a later one is
  // kept: the job ends there.
  DbResult<void> write(const std::vector<DataChange>& changes);
  // Waits for the last batch's commit and tells it: before the job says
  // what it wrote.
  DbResult<void> finish();
  // After a failure: where the engine tells it, the position of the change
  // whose row the server refused in the first batch not committed.
  std::optional<std::size_t> refused_change() const {
    return notes_ ? notes_->refused_change : std::nullopt;
  }

 private:
  DbManager& manager_;
  ConnectionHandle handle_;
  std::string database_;
  std::string table_;
  Committed committed_;
  BatchCommitted told_;
  std::deque<std::uint64_t> untold_;  // the rows of each batch written and not yet told
  std::unique_ptr<BatchNotes> notes_;
  DbConnection* engine_ = nullptr;  // the engine the notes are of
};

}  // namespace dv::db
