// The views of one database: listed by name, previewed from the form,
// created from the page's text and dropped by name.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_list_views(dv::shell::InvokeRequest&& request);
void handle_drop_view(dv::shell::InvokeRequest&& request);
void handle_create_view(dv::shell::InvokeRequest&& request);
void handle_preview_view_ddl(dv::shell::InvokeRequest&& request);

}  // namespace dv::commands
