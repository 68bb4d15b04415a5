// Databases of a session's server: created with the family's character-set
// and collation clauses, dropped by name.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_create_database(dv::shell::InvokeRequest&& request);
void handle_drop_database(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
