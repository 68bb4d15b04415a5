// "SQL dökümü" written by the core to the file the user chose, as a job:
// started on the file (which an existing one refuses unless told to
// replace it), run with dump_sql's arguments and its "dump-progress"
// events, and cancellable meanwhile; the page never holds the script.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_dump_file_start(dv::shell::InvokeRequest&& req);
void handle_dump_file_run(dv::shell::InvokeRequest&& req);
void handle_dump_file_cancel(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
