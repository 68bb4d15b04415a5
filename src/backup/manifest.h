// The manifest beside each backup file ("{file}.manifest.json") and the
// keep-last pruning of a database's older backups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "core/expected.h"

namespace dv::backup {

// The manifest as its file holds it: indented by two spaces, no line break
// at the end.
dv::Expected<std::string> manifest_text(const LocalBackupManifest& manifest);

// Writes it beside its file, replacing an older one whole.
dv::Expected<void> write_backup_manifest(const LocalBackupManifest& manifest);

// The manifest written beside its file, then the database's older backups
// pruned to the request's keep-last (the removed files are not reported).
dv::Expected<void> record_backup(const LocalBackupManifest& manifest, const LocalBackupOptions& options);

// Removes all but the KEEP_LAST newest backups below TARGET_DIR's folder of
// DATABASE, each with its manifest, and answers the removed files. Only a
// file with its manifest beside it counts as a backup: whatever else the user
// keeps there stays. KEEP_LAST 0 keeps everything.
dv::Expected<std::vector<std::string>> apply_backup_retention(const std::string& target_dir,
                                                              const std::string& database, std::uint32_t keep_last);

}  // namespace dv::backup
