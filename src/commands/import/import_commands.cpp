#include "commands/import/import_commands.h"

#include "commands/support/bind.h"
#include "import/csv/csv_preview.h"

namespace dv::commands {

void handle_preview_csv(dv::shell::InvokeRequest&& req) {
  bind<&dv::import::preview_csv, "path", "options", "limit">(std::move(req));
}

}  // namespace dv::commands
