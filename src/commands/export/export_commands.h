// The grid export command and the export and text files (synchronous: the
// text is built from what the page sends, files are read and written whole).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_export_grid(dv::shell::InvokeRequest&& req);
void handle_save_export_file(dv::shell::InvokeRequest&& req);
void handle_read_text_file(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
