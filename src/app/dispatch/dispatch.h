// The studio's one invoke handler: selects a command by its name and hands
// the request over to that command's handler.
#pragma once

#include "platform/shell/invoke.h"

namespace dv::app {

// True when the name is a command: the request has then been taken over and
// is answered by its handler (a synchronous one before this returns, an
// asynchronous one later, from its task). False when the name is unknown: the
// request is left untouched and unanswered for the shell to refuse.
bool dispatch_command(dv::shell::InvokeRequest&& request);

}  // namespace dv::app
