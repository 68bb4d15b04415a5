// The trigger explorer on an open session: the catalogue of a database's
// triggers, create and drop, the CREATE text of a described trigger, and the
// index check of a cross-validation condition.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_list_trigger_details(dv::shell::InvokeRequest&& request);
void handle_drop_trigger(dv::shell::InvokeRequest&& request);
void handle_create_trigger(dv::shell::InvokeRequest&& request);
void handle_preview_trigger_ddl(dv::shell::InvokeRequest&& request);
void handle_check_cross_validation_indexes(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
