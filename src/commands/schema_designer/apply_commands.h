// `preflight_ddl_plan`, `apply_ddl_plan` and `apply_schema`: a DDL plan
// checked against or applied to a session's database.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_preflight_ddl_plan(dv::shell::InvokeRequest&& request);
void handle_apply_ddl_plan(dv::shell::InvokeRequest&& request);
void handle_apply_schema(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
