/*
 * Rejects the request at once, with a message made from its name.
 */
#include "commands/support/not_built.h"

#include "platform/shell/invoke.h"

namespace dv::commands {

void not_built(dv::shell::InvokeRequest&& request) {
  request.reply.reject(not_built_message(request.name));
}

}  // namespace dv::commands
