#include "commands/export/export_commands.h"

#include "commands/support/bind.h"
#include "export/grid/grid_export.h"
#include "profiles/session_config.h"

namespace dv::commands {

void handle_export_grid(dv::shell::InvokeRequest&& req) {
  bind<&dv::exchange::format_grid_export, "columns", "rows", "format", "options", "dbType">(std::move(req));
}

}  // namespace dv::commands
