#include "commands/settings/settings_commands.h"

#include "app/command_args.h"
#include "app/settings/app_settings.h"

namespace dv::commands {

void handle_get_settings(dv::shell::InvokeRequest&& req) {
  req.reply.resolve(dv::json::write(dv::app::load_settings()));
}

void handle_set_settings(dv::shell::InvokeRequest&& req) {
  auto settings = dv::app::read_command_arg<dv::app::AppSettings>(req, "set_settings", "settings");
  if (!settings) return req.reply.reject(settings.error());
  if (auto stored = dv::app::store_settings(*settings); !stored) return req.reply.reject(stored.error());
  req.reply.resolve(dv::json::write(*settings));
}

}  // namespace dv::commands
