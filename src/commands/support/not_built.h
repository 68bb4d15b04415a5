// The handler of every command whose subsystem is not in the program yet.
#pragma once

#include "core/not_built.h"
#include "commands/support/invoke_fwd.h"

namespace dv::commands {

using dv::not_built_message;

// Replies not_built_message(request.name).
void not_built(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
