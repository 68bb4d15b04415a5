// The server activity and status panels: process list and kill, global
// status, statement counters, variables, the performance schema switch.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_get_processlist(dv::shell::InvokeRequest&& request);
void handle_kill_process(dv::shell::InvokeRequest&& request);
void handle_get_server_status(dv::shell::InvokeRequest&& request);
void handle_get_command_counters(dv::shell::InvokeRequest&& request);
void handle_list_variables(dv::shell::InvokeRequest&& request);
void handle_is_performance_schema_enabled(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
