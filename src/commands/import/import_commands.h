// The import commands: the CSV preview (synchronous, it reads a few records).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_preview_csv(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
