// The SQL dump of a database as a job (asynchronous, with progress events),
// its script sent back in the reply.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_dump_sql(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
