// The report commands: every row of the report table answers through this
// one handler, which finds its row by the command's name.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

// Decodes the row's keys in order, learns the session's family, runs the row.
void handle_report(dv::shell::InvokeRequest&& request);
// The update generator, on the same decoding and refusals.
void handle_generate_update_statements(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
