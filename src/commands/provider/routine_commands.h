// Stored procedures and functions: previewed from the form, created from
// the page's text and dropped by kind and name.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_drop_routine(dv::shell::InvokeRequest&& request);
void handle_create_routine(dv::shell::InvokeRequest&& request);
void handle_preview_routine_ddl(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
