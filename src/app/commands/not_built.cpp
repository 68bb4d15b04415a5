/*
 * Rejects the request with the shared text, naming the command asked for.
 */
#include "app/commands/not_built.h"

namespace dv::app {

void not_built(dv::shell::InvokeRequest&& request) {
  request.reply.reject(not_built_message(request.name));
}

}  // namespace dv::app
