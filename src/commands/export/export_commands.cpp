#include "commands/export/export_commands.h"

#include "commands/support/bind.h"
#include "export/grid/grid_export.h"
#include "export/text_files/text_files.h"
#include "profiles/session_config.h"
#include "settings/app_settings.h"

namespace dv::commands {

namespace {

dv::Expected<std::string> read_text_file(std::string path, std::optional<std::string> encoding) {
  const std::uint64_t limit = std::uint64_t{dv::settings::load_settings().text_file_limit_mib} << 20;
  return dv::exchange::read_text_file(path, encoding, limit);
}

}  // namespace

void handle_export_grid(dv::shell::InvokeRequest&& req) {
  bind<&dv::exchange::format_grid_export, "columns", "rows", "format", "options", "dbType">(std::move(req));
}

void handle_save_export_file(dv::shell::InvokeRequest&& req) {
  bind<&dv::exchange::save_export_file, "path", "contents", "encoding">(std::move(req));
}

void handle_read_text_file(dv::shell::InvokeRequest&& req) {
  bind<&read_text_file, "path", "encoding">(std::move(req));
}

}  // namespace dv::commands
