// The SSH half of the SSH dump's preflight: log in as the profile says and
// look for a dump tool there.
#pragma once

#include "backup/backup_records.h"
#include "profiles/session_config.h"

namespace dv::backup {

// Adds the error of a failed login or of a missing tool, else the ok check
// naming the tool. The session is closed again before it returns.
void check_ssh_and_dump_tool(const dv::profiles::SshConfig& ssh, BackupPreflightReport& report);

}  // namespace dv::backup
