// The grid export command (synchronous: the text is built from what the page
// sends).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_export_grid(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
