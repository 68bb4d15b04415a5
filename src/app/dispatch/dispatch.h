// The studio's one invoke handler: selects a command by its name and hands
// the request over to that command's handler.
#pragma once

#include <string_view>

#include "platform/shell/invoke.h"

namespace dv::app {

// True when the name is a command: the request has then been taken over and
// is answered by its handler (a synchronous one before this returns, an
// asynchronous one or one whose work is on files later, from its task).
// False when the name is unknown: the request is left untouched and
// unanswered for the shell to refuse. A synchronous handler's throw is the
// shell's to answer (it guards the call); a task's is answered here.
bool dispatch_command(dv::shell::InvokeRequest&& request);

// Whether the shell must hand the call to dispatch_command on its main loop:
// a synchronous command that works in memory. Every other call only hands
// the request to a task (or is refused) and is taken as it arrives.
bool runs_on_loop(std::string_view name);

}  // namespace dv::app
