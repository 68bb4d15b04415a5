#include "commands/export/export_commands.h"

#include "commands/support/bind.h"
#include "export/grid/grid_export.h"
#include "export/text_files/text_files.h"
#include "profiles/session_config.h"

namespace dv::commands {

void handle_export_grid(dv::shell::InvokeRequest&& req) {
  bind<&dv::exchange::format_grid_export, "columns", "rows", "format", "options", "dbType">(std::move(req));
}

void handle_save_export_file(dv::shell::InvokeRequest&& req) {
  bind<&dv::exchange::save_export_file, "path", "contents", "encoding">(std::move(req));
}

void handle_read_text_file(dv::shell::InvokeRequest&& req) {
  bind<&dv::exchange::read_text_file, "path", "encoding">(std::move(req));
}

}  // namespace dv::commands
