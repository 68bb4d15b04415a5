/*
 * Keeps a diagram's layout text on disk, one file per session and database. Saving and loading
 * derive the same path from the config folder and the two sanitized names, so text written under
 * one pair of names is found again under that pair. Failures come back as error text, and a layout
 * that was never saved is an empty optional.
 */
#include "migrate/diagram_layout.h"

#include <sys/stat.h>

#include "core/text/utf8.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/path_segment.h"
#include "platform/folders/user_folders.h"

namespace dv::migrate {

namespace {

// The session id becomes one path segment through the sanitizer, because it is joined into a path
// as text.
std::filesystem::path session_folder(const std::filesystem::path& config, const std::string& session_id) {
  return config / "diagrams" / folders::sanitize_path_segment(session_id);
}

std::string file_name(const std::string& database) { return folders::sanitize_path_segment(database) + ".json"; }

}  // namespace

dv::Expected<std::filesystem::path> diagram_layout_path(const std::string& session_id, const std::string& database) {
  auto config = folders::app_config_dir();
  if (!config) return dv::unexpected(std::move(config).error());
  return session_folder(*config, session_id) / file_name(database);
}

dv::Expected<void> save_diagram_layout(const std::string& session_id, const std::string& database,
                                       const std::string& layout_json) {
  auto config = folders::app_config_dir();
  if (!config) return dv::unexpected(std::move(config).error());
  const auto folder = session_folder(*config, session_id);
  // The folder has to exist before the file is written into it, so a failure here ends the save
  // early.
  if (auto made = folders::create_private_dirs(folder); !made)
    return dv::unexpected("Dizin oluşturulamadı: " + made.error());
  if (auto written = folders::write_file_atomic(folder / file_name(database), layout_json, 0600); !written)
    return dv::unexpected("Diyagram kaydedilemedi: " + written.error());
  return {};
}

dv::Expected<std::optional<std::string>> load_diagram_layout(const std::string& session_id,
                                                             const std::string& database) {
  auto path = diagram_layout_path(session_id, database);
  if (!path) return dv::unexpected(std::move(path).error());
  struct stat st;
  // A failed stat is answered as no saved layout, not as an error.
  if (::stat(path->c_str(), &st) != 0) return std::optional<std::string>{};
  auto text = folders::read_whole_file(*path);
  if (!text) return dv::unexpected("Diyagram okunamadı: " + folders::system_error_text(text.error()));
  // Bytes that are not valid UTF-8 are refused here and never reach the caller as layout text.
  if (!dv::text::is_valid_utf8(*text)) return dv::unexpected(std::string("Diyagram okunamadı: stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace dv::migrate
