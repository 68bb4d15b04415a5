/*
 * Passes CSV previews and CSV imports to the import library through bind, each with the names of
 * the request arguments its function is called with.
 */
#include "commands/import/import_commands.h"

#include "commands/support/bind.h"
#include "db/manager/manager.h"
#include "import/csv/csv_preview.h"
#include "import/csv_import/csv_import.h"

namespace dv::commands {

void handle_preview_csv(dv::shell::InvokeRequest&& req) {
  bind<&dv::import::preview_csv, "path", "options", "limit">(std::move(req));
}

void handle_import_csv(dv::shell::InvokeRequest&& req) {
  bind<&dv::import::import_csv, "request">(std::move(req));
}

}  // namespace dv::commands
