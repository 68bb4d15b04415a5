// The views of one database, by name.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_list_views(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
