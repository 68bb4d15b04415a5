/*
 * Binds the two settings commands: the read takes no arguments, while the write decodes the value
 * under "settings", stores it, and replies with that same value or with the store's error.
 */
#include "commands/settings/settings_commands.h"

#include "commands/support/bind.h"
#include "settings/app_settings.h"

namespace dv::commands {

namespace {

// Answers what was stored.
dv::Expected<dv::settings::AppSettings> set_settings(dv::settings::AppSettings settings) {
  if (auto stored = dv::settings::store_settings(settings); !stored) return dv::unexpected(stored.error());
  return settings;
}

}  // namespace

using dv::shell::InvokeRequest;

void handle_get_settings(InvokeRequest&& req) { bind<dv::settings::load_settings>(std::move(req)); }
void handle_set_settings(InvokeRequest&& req) { bind<set_settings, "settings">(std::move(req)); }

}  // namespace dv::commands
