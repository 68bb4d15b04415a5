/*
 * Writes a backup's description beside its file and prunes the older backups of the same database.
 * The manifest is also the mark by which pruning recognises a backup, so recording writes it first
 * and prunes afterwards. Pruning first lists all candidates, then sorts them by modification time
 * and deletes those past the limit, so an error while listing deletes nothing.
 */
#include "backup/manifest.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <unistd.h>

#include "core/json/dump.h"
#include "core/text/utf8.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/path_segment.h"
#include "platform/folders/user_folders.h"

DV_JSON_INSTANTIATE(dv::backup::LocalBackupManifest);

namespace dv::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestSuffix = ".manifest.json";

bool is_candidate_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  // A name that only starts with a dot, such as ".gz", has no extension here. "shop.sql.gz" is
  // judged by "gz", and a manifest's own "json" is not in the list.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return ext == "gz" || ext == "zst" || ext == "sql" || ext == "bak" || ext == "bacpac";
}

}  // namespace

dv::Expected<std::string> manifest_text(const LocalBackupManifest& manifest) {
  auto text = dv::json::dump_pretty(dv::json::write(manifest));
  if (!text) return dv::unexpected("Manifest serileştirilemedi: " + text.error());
  return text;
}

dv::Expected<void> write_backup_manifest(const LocalBackupManifest& manifest) {
  auto text = manifest_text(manifest);
  if (!text) return dv::unexpected(std::move(text).error());
  const std::string path = manifest.file_path + std::string(kManifestSuffix);
  auto written = dv::folders::write_file_atomic(path, *text, 0600);
  if (!written) return dv::unexpected("Manifest yazılamadı (" + path + "): " + written.error());
  return {};
}

dv::Expected<std::vector<std::string>> apply_backup_retention(const std::string& target_dir,
                                                              const std::string& database, std::uint32_t keep_last) {
  std::vector<std::string> removed;
  if (keep_last == 0) return removed;
  const fs::path folder = fs::path(target_dir) / dv::folders::sanitize_path_segment(database);
  std::error_code ec;
  (void)fs::status(folder, ec);  // only whether it can be read
  // A folder that does not exist yet leaves nothing to prune and is no error.
  if (ec) return removed;

  struct Candidate {
    fs::path path;
    fs::file_time_type modified;
  };
  std::vector<Candidate> candidates;
  std::error_code walk;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, walk);
  // A failed increment ends the loop through WALK, which is checked after it, so a partial listing
  // is never pruned from.
  for (const fs::recursive_directory_iterator end; !walk && it != end; it.increment(walk)) {
    const auto& entry = *it;
    // The status of the entry itself, not of what it points to: a symbolic link is no regular file
    // and is passed over.
    const auto kind = entry.symlink_status(ec);
    if (ec) return dv::unexpected("Yedekleme dosyası bilgisi okunamadı: " + ec.message());
    if (!fs::is_regular_file(kind) || !is_candidate_extension(entry.path().filename().string())) continue;
    // Only what a backup wrote, recognised by its manifest.
    fs::path manifest = entry.path();
    manifest += kManifestSuffix;
    // Kept apart from EC because a missing manifest is an ordinary case that only skips the file.
    std::error_code absent;
    if (!fs::is_regular_file(fs::symlink_status(manifest, absent))) continue;
    const auto modified = entry.last_write_time(ec);
    if (ec) return dv::unexpected("Yedekleme dosyası bilgisi okunamadı: " + ec.message());
    candidates.push_back({entry.path(), modified});
  }
  if (walk) return dv::unexpected("Yedekleme saklama listesi okunamadı: " + walk.message());
  // Newest first, so the ones to keep fill the front; equal times stay in the order of the walk.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
  // With KEEP_LAST 2 and five candidates, indexes 2, 3 and 4 go; with two or fewer the loop does
  // not run.
  for (std::size_t i = keep_last; i < candidates.size(); ++i) {
    const std::string path = candidates[i].path.string();
    // The backup goes before its manifest. Were it the other way round, a failure in between would
    // leave a backup without its mark, which later prunings would pass over. Files removed before
    // a failure stay removed.
    if (::unlink(path.c_str()) != 0)
      return dv::unexpected("Eski yedek silinemedi (" + path + "): " + dv::folders::system_error_text(errno));
    removed.push_back(dv::text::to_valid_utf8(path));
    const std::string manifest = path + std::string(kManifestSuffix);
    // A manifest that is already gone is fine.
    if (::unlink(manifest.c_str()) != 0 && errno != ENOENT)
      return dv::unexpected("Eski yedeğin manifest dosyası silinemedi (" + manifest +
                            "): " + dv::folders::system_error_text(errno));
  }
  return removed;
}

dv::Expected<void> record_backup(const LocalBackupManifest& manifest, const LocalBackupOptions& options) {
  if (auto written = write_backup_manifest(manifest); !written) return written;
  // A failure here fails the whole call, though the new manifest is already on disk.
  auto pruned = apply_backup_retention(options.target_dir, manifest.database, options.retention.keep_last);
  if (!pruned) return dv::unexpected(std::move(pruned).error());
  return {};
}

}  // namespace dv::backup
