// The bacpac export: SqlPackage run once per database with the session's
// login, watched for a cancel, its result digested, named and recorded.
// The SQL password reaches it only through a response file that the user
// alone can read, never its command line or environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "backup/progress.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "db/connection_handle.h"
#include "profiles/session_config.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

// "tcp:host,port", the host bracketed when it is a bare IPv6 address.
std::string sqlpackage_server_address(const std::string& host, std::uint16_t port);

dv::Expected<std::vector<LocalBackupManifest>> run_s3_bacpac_export(const BackupProgressSink& sink,
                                                                    const dv::jobs::JobRegistration& job,
                                                                    dv::db::DbManager& manager,
                                                                    const dv::db::ConnectionHandle& handle,
                                                                    const LocalBackupOptions& options,
                                                                    const dv::profiles::SessionConfig& profile);

}  // namespace dv::backup
