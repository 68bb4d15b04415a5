// `preview_cursor_procedure`: the cursor procedure wizard's text for a
// MySQL/MariaDB session.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_preview_cursor_procedure(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
