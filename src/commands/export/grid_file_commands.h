// An export written to a file as the page sends its rows, a part at a time,
// for a result too large for one request: started with the file's and the
// text's settings, fed rows, then finished (the file put in place) or
// cancelled (nothing left of it). Started with a table of a session, or a
// query it may run again, instead, the core reads the rows itself when the
// export is finished.
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

void handle_export_file_start(dv::shell::InvokeRequest&& req);
void handle_export_file_rows(dv::shell::InvokeRequest&& req);
void handle_export_file_finish(dv::shell::InvokeRequest&& req);
void handle_export_file_cancel(dv::shell::InvokeRequest&& req);
// Why a query's whole result cannot be exported by running it again; null
// when it can.
void handle_export_query_refusal(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
