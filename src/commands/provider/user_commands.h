// The user editor and the role panel: users saved with their grants and
// roles, dropped, their MySQL grant lines; server roles listed and changed.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_save_user(dv::shell::InvokeRequest&& request);
void handle_preview_user_ddl(dv::shell::InvokeRequest&& request);
void handle_drop_user(dv::shell::InvokeRequest&& request);
void handle_list_user_grants(dv::shell::InvokeRequest&& request);
void handle_list_roles(dv::shell::InvokeRequest&& request);
void handle_save_role(dv::shell::InvokeRequest&& request);
void handle_drop_role(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
