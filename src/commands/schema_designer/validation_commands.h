// `validate_schema_json`, `validate_schema_diagnostics` and
// `classify_ddl_error`: the rule checker and the DDL error classifier for
// the page, on texts alone.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_validate_schema_json(dv::shell::InvokeRequest&& request);
void handle_validate_schema_diagnostics(dv::shell::InvokeRequest&& request);
void handle_classify_ddl_error(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
