// The ER diagram commands: its DDL script, its schema model, the page's
// layouts, loading one from a live database and applying one to it.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_generate_diagram_ddl(dv::shell::InvokeRequest&& request);
void handle_diagram_to_schema_model(dv::shell::InvokeRequest&& request);
void handle_save_diagram_layout(dv::shell::InvokeRequest&& request);
void handle_load_diagram_layout(dv::shell::InvokeRequest&& request);
void handle_load_schema_model(dv::shell::InvokeRequest&& request);
void handle_apply_diagram_model(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
