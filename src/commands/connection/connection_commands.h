// connect, disconnect, is_alive, ping, reconnect, run_query and execute
// (asynchronous: each runs on a worker thread and may block on the server).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_connect(dv::shell::InvokeRequest&& req);
void handle_disconnect(dv::shell::InvokeRequest&& req);
void handle_is_alive(dv::shell::InvokeRequest&& req);
void handle_ping(dv::shell::InvokeRequest&& req);
void handle_reconnect(dv::shell::InvokeRequest&& req);
void handle_run_query(dv::shell::InvokeRequest&& req);
void handle_execute(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
