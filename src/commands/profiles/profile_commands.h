// list_sessions, save_session and delete_session (synchronous).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_list_sessions(dv::shell::InvokeRequest&& req);
void handle_save_session(dv::shell::InvokeRequest&& req);
void handle_delete_session(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
