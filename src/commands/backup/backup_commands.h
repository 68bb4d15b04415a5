// The local backup commands: the analysis of a request, and its start as a
// job that reports through "local-backup-progress" and
// "local-backup-complete".
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_analyze_local_backup(dv::shell::InvokeRequest&& req);
void handle_start_local_backup(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
