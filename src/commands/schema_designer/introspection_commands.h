// `introspect_schema` and `introspection_queries`: the live schema of a
// session, and the catalog queries that read it.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_introspect_schema(dv::shell::InvokeRequest&& request);
void handle_introspection_queries(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
