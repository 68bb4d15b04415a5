// What the script backup checks before a job starts: the login's catalog
// and SELECT permissions, objects it cannot back up, and the databases'
// size against the target's free space.
#pragma once

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "core/expected.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

dv::Expected<BackupPreflightReport> preflight_s1(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                 const LocalBackupOptions& options);

}  // namespace dv::backup
