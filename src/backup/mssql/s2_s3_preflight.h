// The preflight branches of the native backup and the bacpac export.
#pragma once

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "core/expected.h"
#include "db/connection_handle.h"
#include "profiles/session_config.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

dv::Expected<BackupPreflightReport> preflight_s2(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                 const LocalBackupOptions& options);

// PROFILE: the session's saved profile, which the caller found.
dv::Expected<BackupPreflightReport> preflight_s3(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                 const LocalBackupOptions& options,
                                                 const dv::profiles::SessionConfig& profile);

}  // namespace dv::backup
