// `greet`: the page's first round trip through the command surface.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_greet(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
