// One HTTP/1.1 connection of the shell: assets, POST calls, and the upgrade
// to the event socket, each request checked before anything serves it.
#pragma once

#include "platform/shell/server_impl.h"

namespace dv::shell {

void start_http_session(SessionSocket&& socket, ShellServer::Impl& server);

}  // namespace dv::shell
