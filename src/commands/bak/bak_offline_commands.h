// The offline .bak commands: a backup file's catalog, a table's first rows
// and the copy of chosen tables into a MariaDB session. Each command's file
// work is one task on the run time's worker pool, the one that runs it.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_bak_offline_inspect(dv::shell::InvokeRequest&& req);
void handle_bak_offline_preview_table(dv::shell::InvokeRequest&& req);
void handle_bak_offline_migrate_to_mariadb(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
