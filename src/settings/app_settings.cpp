/*
 * Keeps the settings as one JSON file in the user's config folder. Loading never reports a
 * problem: a missing folder, an unreadable file and malformed text all end in the defaults.
 * Storing returns an error from the first step that fails. Both take their path from
 * settings_file_path.
 */
#include "settings/app_settings.h"

#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"

namespace dv::settings {

AppSettings default_settings() { return AppSettings{}; }

dv::Expected<std::filesystem::path> settings_file_path() {
  auto dir = dv::folders::app_config_dir();
  if (!dir) return dv::unexpected("Config dizini alınamadı: " + dir.error());
  return *dir / "settings.json";
}

dv::Expected<AppSettings> parse_settings(std::string_view text) { return dv::json::read_text<AppSettings>(text); }

dv::Expected<std::string> serialize_settings(const AppSettings& settings) {
  return dv::json::dump_pretty(dv::json::write(settings));
}

AppSettings load_settings() {
  auto path = settings_file_path();
  if (!path) return default_settings();
  auto text = dv::folders::read_whole_file(*path);
  if (!text) return default_settings();
  auto parsed = parse_settings(*text);
  if (!parsed) return default_settings();
  return std::move(*parsed);
}

dv::Expected<void> store_settings(const AppSettings& settings) {
  auto path = settings_file_path();
  // Passed on unchanged, as settings_file_path has already worded it for the user.
  if (!path) return dv::unexpected(path.error());
  // On a first run the folder may not exist yet, and the write needs it.
  if (auto made = dv::folders::create_private_dirs(path->parent_path()); !made)
    return dv::unexpected("Config dizini oluşturulamadı: " + made.error());
  auto text = serialize_settings(settings);
  if (!text) return dv::unexpected("Ayarlar serileştirilemedi: " + text.error());
  // Mode 0600 lets only the owner read and write the file.
  if (auto written = dv::folders::write_file_atomic(*path, *text, 0600); !written)
    return dv::unexpected("Ayarlar yazılamadı: " + written.error());
  return {};
}

}  // namespace dv::settings

DV_JSON_INSTANTIATE(dv::settings::AppSettings);
