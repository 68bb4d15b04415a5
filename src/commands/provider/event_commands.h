// The events of one database (MySQL and MariaDB): listed by name, previewed
// from the form, created from the page's text and dropped by name.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_list_events(dv::shell::InvokeRequest&& request);
void handle_drop_event(dv::shell::InvokeRequest&& request);
void handle_create_event(dv::shell::InvokeRequest&& request);
void handle_preview_event_ddl(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
