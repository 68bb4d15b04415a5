// Tables copied between sessions as a job (asynchronous, with progress
// events).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_sync_tables(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
