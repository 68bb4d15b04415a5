// The catalog, table definition, data grid and procedure call commands
// (asynchronous: each runs on a worker thread and may block on the server).
// Every engine serves them through the manager.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_list_databases(dv::shell::InvokeRequest&& req);
void handle_list_tables(dv::shell::InvokeRequest&& req);
void handle_list_routines(dv::shell::InvokeRequest&& req);
void handle_list_triggers(dv::shell::InvokeRequest&& req);
void handle_list_diagrams(dv::shell::InvokeRequest&& req);
void handle_list_users(dv::shell::InvokeRequest&& req);
void handle_get_routine_def(dv::shell::InvokeRequest&& req);
void handle_call_procedure(dv::shell::InvokeRequest&& req);
void handle_get_table_def(dv::shell::InvokeRequest&& req);
void handle_get_table_data(dv::shell::InvokeRequest&& req);
void handle_count_table_rows(dv::shell::InvokeRequest&& req);
void handle_apply_data_changes(dv::shell::InvokeRequest&& req);
void handle_apply_table_ddl(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
