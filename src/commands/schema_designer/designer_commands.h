// `preview_schema_ddl`, `preflight_schema` and `generate_ddl_plan`: a
// designed schema turned into DDL for the page, touching no database.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_preview_schema_ddl(dv::shell::InvokeRequest&& request);
void handle_preflight_schema(dv::shell::InvokeRequest&& request);
void handle_generate_ddl_plan(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
