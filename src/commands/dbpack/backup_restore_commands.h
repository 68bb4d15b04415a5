// The pack commands: the server's description and databases for the page,
// the start of a pack job and of a restore, both reporting through
// "job-progress", a pack's inspection and preflight, a SQL Server backup
// file's description, and the cancel of any long job.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_get_server_info(dv::shell::InvokeRequest&& req);
void handle_get_database_details(dv::shell::InvokeRequest&& req);
void handle_start_full_backup(dv::shell::InvokeRequest&& req);
void handle_cancel_job(dv::shell::InvokeRequest&& req);
void handle_inspect_pack(dv::shell::InvokeRequest&& req);
void handle_analyze_preflight(dv::shell::InvokeRequest&& req);
void handle_start_restore(dv::shell::InvokeRequest&& req);
void handle_inspect_bak_file(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
