#include "commands/settings/settings_commands.h"

#include "commands/support/command_args.h"
#include "settings/app_settings.h"

namespace dv::commands {

namespace {

void reply_settings(dv::shell::InvokeRequest& req, const dv::settings::AppSettings& settings) {
  auto text = dv::json::dump_compact(dv::json::write(settings));
  if (!text) return req.reply.reject(text.error());
  req.reply.resolve_text(std::move(*text));
}

}  // namespace

void handle_get_settings(dv::shell::InvokeRequest&& req) { reply_settings(req, dv::settings::load_settings()); }

void handle_set_settings(dv::shell::InvokeRequest&& req) {
  auto settings = dv::commands::read_command_arg<dv::settings::AppSettings>(req, "set_settings", "settings");
  if (!settings) return req.reply.reject(settings.error());
  if (auto stored = dv::settings::store_settings(*settings); !stored) return req.reply.reject(stored.error());
  reply_settings(req, *settings);
}

}  // namespace dv::commands
