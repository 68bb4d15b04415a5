// The checks a strategy runs before a backup starts, and the request checks
// that both backup commands share.
#pragma once

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "core/expected.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

inline constexpr std::string_view kStrategyNotBuilt = "Bu yedekleme stratejisi henüz kullanılamıyor.";

// Read-only findings about the server, the profile and the local disk; an
// error text only when the preflight cannot judge at all.
dv::Expected<BackupPreflightReport> backup_preflight(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                     const LocalBackupOptions& options);

// The request checks (databases, target folder, refused options, the
// engine's family) and then the strategy's preflight, whose report it
// answers whatever its verdict.
dv::Expected<BackupPreflightReport> validate_local_backup_request(dv::db::DbManager& manager,
                                                                  const dv::db::ConnectionHandle& handle,
                                                                  const LocalBackupOptions& options);

// The saved profile the session was opened with.
dv::Expected<dv::profiles::SessionConfig> lookup_backup_session_config(dv::db::DbManager& manager,
                                                                       const dv::db::ConnectionHandle& handle);

// The client dump's disk finding: an error when FREE (measured, not 0) is
// below a third of the report's estimate, whatever the compression.
void add_disk_check(BackupPreflightReport& report, std::uint64_t free);

// Bytes in messages: megabytes, rounded down.
inline std::uint64_t megabytes(std::uint64_t bytes) { return bytes / 1048576; }

}  // namespace dv::backup
