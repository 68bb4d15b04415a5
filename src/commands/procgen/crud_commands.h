// `preview_crud_procedures`, `preview_crud_procedures_with_options`,
// `crud_procedure_drift` and `check_crud_schema_drift`: the CRUD procedures
// of a MySQL/MariaDB table as text, and their drift checks.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_preview_crud_procedures(dv::shell::InvokeRequest&& request);
void handle_preview_crud_procedures_with_options(dv::shell::InvokeRequest&& request);
void handle_crud_procedure_drift(dv::shell::InvokeRequest&& request);
void handle_check_crud_schema_drift(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
