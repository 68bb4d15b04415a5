// Where a backup file goes: the user's path template under the target
// folder, every backup of a database below the folder of its safe name.
#pragma once

#include <string>
#include <optional>

#include "backup/backup_options.h"
#include "backup/local_time.h"
#include "core/expected.h"

namespace dv::backup {

inline constexpr std::string_view kPathLeavesTarget = "Yedekleme yolu hedef klasörün dışına çıkamaz.";

inline constexpr std::string_view kPathTemplateEmpty = "Yedekleme yolu şablonu boş olamaz.";
inline constexpr std::string_view kBackupPathHasNul = "Yedekleme yolu NUL karakteri içeremez.";

// Refuses, before any file is made, an empty template (it names only a
// hidden ".{ext}") and a NUL in the template or the folder, which the
// system would take as the end of the name; and a target folder that is
// relative or something other than a folder or nothing yet.
dv::Expected<void> check_backup_path_template(const std::string& target_dir,
                                              const std::optional<std::string>& path_template);

// The backup file's path for DATABASE, with its folders created. Tokens
// {db} {yyyy} {MM} {dd} {ts} {ext} come from one reading of the clock (AT);
// no template means {db}/{yyyy}/{MM}/{dd}/{db}_{ts}.{ext}. A path that leads
// out of TARGET_DIR (an absolute path, a drive, "..", or a folder that is a
// symbolic link to elsewhere) is refused.
dv::Expected<std::string> expand_backup_path_template(const std::string& target_dir, const std::string& database,
                                                      const std::optional<std::string>& path_template,
                                                      const std::string& extension, const LocalTime& at);
inline dv::Expected<std::string> expand_backup_path_template(const std::string& target_dir,
                                                             const std::string& database,
                                                             const std::optional<std::string>& path_template,
                                                             const std::string& extension) {
  return expand_backup_path_template(target_dir, database, path_template, extension, local_time_now());
}

// The extension of a SQL script backup by its compression.
inline std::string script_extension(BackupCompression c) {
  return c == BackupCompression::Gzip ? "sql.gz" : c == BackupCompression::Zstd ? "sql.zst" : "sql";
}

// The name a file has while it is written: ".part" appended.
inline std::string part_path_for(const std::string& path) { return path + ".part"; }

// Makes the finished PART durable, renames it to FINAL (replacing a file
// there) and makes the rename durable too. Fails with the system's text.
dv::Expected<void> publish_backup_file(const std::string& part, const std::string& final_path);

}  // namespace dv::backup
