/*
 * Trims an optional setting and turns one with nothing usable in it into an error naming its
 * label.
 */
#include "backup/mssql/backup_setting.h"

#include "core/text/unicode.h"

namespace dv::backup {

dv::Expected<std::string> require_backup_setting(const std::optional<std::string>& value, std::string_view label) {
  // The NUL is looked for before trimming, in the whole value.
  if (value && value->find('\0') == std::string::npos) {
    const std::string_view trimmed = dv::text::trim_white_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return dv::unexpected(std::string(label) + " belirtilmelidir.");
}

}  // namespace dv::backup
