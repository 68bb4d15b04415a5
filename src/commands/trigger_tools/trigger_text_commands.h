// The trigger tools that read texts only: what triggers read and write, the
// cascade from a table, and the SQL Server templates.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_analyze_trigger_sql(dv::shell::InvokeRequest&& request);
void handle_analyze_trigger_chain(dv::shell::InvokeRequest&& request);
void handle_mssql_trigger_template(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
