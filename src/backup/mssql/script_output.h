// The script backup's output for one database: the writer of its ".part"
// file, the byte count its progress reports, and the progress records.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_writer.h"
#include "backup/progress.h"
#include "core/jobs/job_registry.h"

namespace dv::backup {

inline constexpr std::string_view kS1Cancelled = "İptal edildi.";

struct ScriptOutput {
  const BackupProgressSink& sink;
  const dv::jobs::JobRegistration& job;
  std::string database;
  std::uint64_t db_done = 0;
  std::uint64_t db_total = 0;
  std::chrono::steady_clock::time_point start;
  BackupWriter& writer;
  std::uint64_t chunk_size = 0;
  // Uncompressed bytes of the table definitions and INSERTs written.
  std::uint64_t bytes_done = 0;

  dv::Expected<void> write(std::string_view text);
  // Written and added to bytes_done.
  dv::Expected<void> write_counted(std::string_view text);
  // One batch: the statement text and its GO line; nothing for an empty list.
  dv::Expected<void> batch(std::string_view statement);
  dv::Expected<void> batch(const std::vector<std::string>& statements);
  void progress(std::string table, std::string step, std::uint64_t rows_done) const;
};

}  // namespace dv::backup
