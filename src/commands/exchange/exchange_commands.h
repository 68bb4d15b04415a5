// The long data-exchange jobs (asynchronous, with progress events): a CSV
// file imported into a table, tables copied between sessions and the SQL
// dump of a database.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_import_csv(dv::shell::InvokeRequest&& req);
void handle_sync_tables(dv::shell::InvokeRequest&& req);
void handle_dump_sql(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
