// query_tab_run, query_tab_stop, query_tab_close and query_tab_state: a
// query tab's own connection and the scripts it runs (asynchronous: each
// runs on a worker thread; a run blocks on the server).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_query_tab_run(dv::shell::InvokeRequest&& req);
void handle_query_tab_stop(dv::shell::InvokeRequest&& req);
void handle_query_tab_close(dv::shell::InvokeRequest&& req);
void handle_query_tab_state(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
