// The table operations on a session (asynchronous): a table copied between
// sessions with progress, tables altered in bulk, maintenance statements,
// find and replace.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_copy_table(dv::shell::InvokeRequest&& request);
void handle_bulk_alter_tables(dv::shell::InvokeRequest&& request);
void handle_run_maintenance(dv::shell::InvokeRequest&& request);
void handle_find_replace(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
