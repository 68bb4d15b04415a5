// `qb_generate_select`, `qb_bind_literals`, `qb_generate_view_ddl`,
// `qb_generate_procedure_ddl` and `qb_catalog_sql`: the visual query builder's
// SQL texts, built without a session.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_qb_generate_select(dv::shell::InvokeRequest&& request);
void handle_qb_bind_literals(dv::shell::InvokeRequest&& request);
void handle_qb_generate_view_ddl(dv::shell::InvokeRequest&& request);
void handle_qb_generate_procedure_ddl(dv::shell::InvokeRequest&& request);
void handle_qb_catalog_sql(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
