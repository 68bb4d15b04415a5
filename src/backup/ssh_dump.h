// The SSH dump: the server family's dump tool runs on the profile's SSH
// host, gzip compresses there, and the stream comes home into one file per
// database.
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

namespace dv::backup {

dv::Expected<std::vector<LocalBackupManifest>> run_m2_ssh_dump(const BackupProgressSink& sink,
                                                               const dv::jobs::JobRegistration& job,
                                                               const dv::db::ConnectionHandle& handle,
                                                               const LocalBackupOptions& options,
                                                               const dv::profiles::SessionConfig& profile);

// The shell text run on the SSH host for DATABASE: the option file with the
// password (read from standard input) made private in a fresh temporary
// file and removed before anything goes to standard error; the tool's exit
// status kept apart from gzip's. WITH_PASSWORD false: no option file.
std::string remote_dump_command(const std::string& tool, const dv::profiles::SessionConfig& profile,
                                std::uint16_t port, const std::string& database, bool with_password);

// What goes to that command's standard input: the client section holding
// the password, quoted for the tool's option-file reader.
std::string client_option_file(const std::string& password);

}  // namespace dv::backup
