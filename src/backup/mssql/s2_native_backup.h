// The SQL Server native backup: the server writes and verifies a .bak in
// its own folder, and the file comes home over the mounted share or SFTP,
// is digested, named and recorded like every backup.
#pragma once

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

// FOLDER/NAME with exactly one "/" between them, whatever FOLDER ends in.
std::string join_sftp_path(const std::string& folder, const std::string& name);

// Where the server writes F inside FOLDER: its own separator ("\" as soon as
// FOLDER holds one), the folder's trailing separators dropped.
std::string s2_server_path(const std::string& folder, const std::string& name);

// The kept name of a template file name: its stem, "_", a new UUID and its
// extension; fails when the name has no extension.
dv::Expected<std::string> s2_file_name(const std::string& template_name);

// The manifests in database order, or the first failure (files finished
// before it stay on disk).
dv::Expected<std::vector<LocalBackupManifest>> run_s2_native_backup(const BackupProgressSink& sink,
                                                                    const dv::jobs::JobRegistration& job,
                                                                    dv::db::DbManager& manager,
                                                                    const dv::db::ConnectionHandle& handle,
                                                                    const LocalBackupOptions& options,
                                                                    const dv::profiles::SessionConfig& profile);

}  // namespace dv::backup
