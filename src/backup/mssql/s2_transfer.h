// Bringing the server's native backup into the local work file: a copy
// from the mounted share, or a download over SFTP, and the size check both
// end with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "backup/mssql/s2_sftp.h"
#include "backup/progress.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"

namespace dv::backup {

// The progress records' fixed values for one database.
struct TransferProgress {
  std::string job_id;
  std::string database;
  std::uint64_t db_index = 0;
  std::uint64_t db_total = 0;
};

// Bytes copied into WORK (created new); FINAL names the file in messages.
dv::Expected<std::uint64_t> copy_s2_share_backup(const std::filesystem::path& share,
                                                 const std::filesystem::path& work,
                                                 const std::filesystem::path& final_path);

// Bytes downloaded into WORK (created new), with a record per block and
// the job's cancel looked at every 100 ms of a read.
dv::Expected<std::uint64_t> download_s2_sftp_backup(S2SftpConnection& conn, const std::string& remote,
                                                    const std::filesystem::path& work,
                                                    const TransferProgress& progress,
                                                    const BackupProgressSink& sink,
                                                    const dv::jobs::JobRegistration& job);

// The size of WORK on disk, which must be COPIED and not 0.
dv::Expected<std::uint64_t> verify_s2_local_size(const std::filesystem::path& work, std::uint64_t copied);

}  // namespace dv::backup
