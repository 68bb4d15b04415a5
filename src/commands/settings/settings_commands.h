// get_settings and set_settings (synchronous).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_get_settings(dv::shell::InvokeRequest&& req);
void handle_set_settings(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
