// The cross-engine migration commands: phased DDL from an intermediate form
// or a diagram, the counts check, routine rewrites and the report page.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_migrate_generate_ddl(dv::shell::InvokeRequest&& request);
void handle_migrate_from_diagram(dv::shell::InvokeRequest&& request);
void handle_migrate_verify_counts(dv::shell::InvokeRequest&& request);
void handle_migrate_convert_routine(dv::shell::InvokeRequest&& request);
void handle_migrate_generate_report(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
