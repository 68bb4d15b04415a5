// `diff_schemas_offline`, `preview_relation` and `preview_relation_ddl`:
// the offline schema diff and the relation draft previews, on texts alone;
// `diff_schema_with_live` and `apply_migration_plan`: the diff against a
// session's live schema, and a plan applied to it.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_diff_schemas_offline(dv::shell::InvokeRequest&& request);
void handle_preview_relation(dv::shell::InvokeRequest&& request);
void handle_preview_relation_ddl(dv::shell::InvokeRequest&& request);
void handle_diff_schema_with_live(dv::shell::InvokeRequest&& request);
void handle_apply_migration_plan(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
