// The import commands: the CSV preview (synchronous, it reads a few records)
// and the CSV file imported into a table (a job with progress events).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_preview_csv(dv::shell::InvokeRequest&& req);
void handle_import_csv(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
