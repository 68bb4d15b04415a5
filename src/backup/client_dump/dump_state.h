// The client dump's working state of one database, shared by its serial
// and parallel data phases.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backup/client_dump/resume_state.h"
#include "backup/client_dump/statement_out.h"
#include "backup/client_dump/table_rows.h"
#include "backup/digest.h"
#include "db/traits.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

struct ClientDumpState {
  const BackupProgressSink& sink;
  const dv::jobs::JobRegistration& job;
  dv::db::DbManager& manager;
  const dv::db::ConnectionHandle& handle;
  const LocalBackupOptions& options;
  std::string database;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::chrono::steady_clock::time_point start;
  ClientDumpPaths paths;
  ProgressState state;  // identity, entries and bytes so far
  std::unique_ptr<Sha256> digest;
  std::unique_ptr<PipelinedOut> out;
  std::unique_ptr<dv::db::JobConnection> main;
  std::vector<std::unique_ptr<dv::db::JobConnection>> workers;
  std::vector<std::string> base_tables;
  mutable ClientDumpRowCount rows{};  // of the tables this run reads, by every reader
  std::vector<std::string> warnings;  // the manifest's
  bool checkpoint_lost = false;       // one that could not be saved is among them

  TableDumpContext table_context(const BackupProgressSink& s) const {
    return {start, s, job, database, options.chunk_size, index, total, &rows};
  }
  bool completed(const std::string& table) const;
  void record_table(const std::string& table, TableRowsResult result);
  // The writer appending a new stream to the part file.
  dv::Expected<void> reopen();
  // Ends the open stream and records the state with its size and digest;
  // a state that cannot be saved is reported and kept among the warnings,
  // and the dump goes on.
  dv::Expected<void> save_checkpoint();
  // ROLLBACK, the part and progress files removed: "İptal edildi.".
  dv::Unexpected<std::string> cancel_stop();
};

// The data of every pending base table read by up to eight workers, each on
// its connection of the snapshot into a compressed table part file; the
// parts are appended to the part file in table order, a checkpoint after
// each.
dv::Expected<void> dump_tables_parallel(ClientDumpState& d);

}  // namespace dv::backup
