/*
 * Turns a path template into a concrete backup file path below the target folder and later moves
 * the finished file to that path. Expansion first checks the raw inputs, then fills in the tokens,
 * splits the result into components and refuses those that lead out, and only then touches the
 * disk, creating the folders one at a time. The caller writes to a part file and hands both names
 * to publish_backup_file, which syncs the data before the rename gives the file its final name.
 */
#include "backup/backup_paths.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders/path_segment.h"
#include "platform/folders/user_folders.h"
#include "platform/folders/user_target.h"

namespace dv::backup {

namespace fs = std::filesystem;

namespace {

// The search resumes behind the inserted text, so a replacement that contains the token itself
// can't loop forever. The token must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Components split at "/" and "\\"; empty ones (doubled separators) dropped.
std::vector<std::string> components(std::string_view rel) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : rel) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has an unspecified value; clearing it gives the next component a clean
      // start.
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Looks at the first two characters only, so "C:" and "C:dump" both count as a drive.
bool is_drive(std::string_view c) {
  return c.size() >= 2 && c[1] == ':' &&
         ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

// Compares whole components rather than characters: /data/backup2 is not within /data/backup,
// though the text begins the same. Both paths should be canonical, since ".." and links are not
// resolved here.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

dv::Unexpected<std::string> create_error(int err) {
  return dv::unexpected("Hedef klasör oluşturulamadı: " + dv::folders::system_error_text(err));
}

}  // namespace

dv::Expected<void> check_backup_path_template(const std::string& target_dir,
                                              const std::optional<std::string>& path_template) {
  if (path_template && path_template->empty()) return dv::unexpected(std::string(kPathTemplateEmpty));
  const auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (has_nul(target_dir) || (path_template && has_nul(*path_template)))
    return dv::unexpected(std::string(kBackupPathHasNul));
  return dv::folders::check_user_folder(target_dir);
}

dv::Expected<std::string> expand_backup_path_template(const std::string& target_dir, const std::string& database,
                                                      const std::optional<std::string>& path_template,
                                                      const std::string& extension, const LocalTime& at) {
  if (auto checked = check_backup_path_template(target_dir, path_template); !checked)
    return dv::unexpected(std::move(checked).error());
  const std::string year = fmt::format("{:04}", at.year);
  const std::string month = fmt::format("{:02}", at.month);
  const std::string day = fmt::format("{:02}", at.day);
  // All parts have a fixed width, so names sort by time: 7:08:09 becomes 070809.
  const std::string ts =
      fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", at.year, at.month, at.day, at.hour, at.minute, at.second);
  const std::string db = dv::folders::sanitize_path_segment(database);
  std::string rel = path_template ? *path_template : "{db}/{yyyy}/{MM}/{dd}/{db}_{ts}.{ext}";
  replace_all(rel, "{db}", db);
  replace_all(rel, "{yyyy}", year);
  replace_all(rel, "{MM}", month);
  replace_all(rel, "{dd}", day);
  replace_all(rel, "{ts}", ts);
  replace_all(rel, "{ext}", extension);
  // The whole extension must match: with sql.gz, "{db}_{ts}" gains ".sql.gz", and "dump.sql"
  // becomes "dump.sql.sql.gz". The default layout already ends in {ext}.
  if (path_template && !ends_with(rel, "." + extension)) rel += "." + extension;

  // An absolute template stays absolute behind the database folder.
  if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\')) return dv::unexpected(std::string(kPathLeavesTarget));
  std::vector<std::string> parts = components(rel);
  // Keeps databases apart even when the template never names them: "{ts}.{ext}" for shop lands in
  // shop/, while "{db}/{ts}.{ext}" is not given a second shop/.
  if (path_template && (parts.empty() || parts.front() != db)) parts.insert(parts.begin(), db);
  for (const auto& c : parts)
    if (c == ".." || is_drive(c)) return dv::unexpected(std::string(kPathLeavesTarget));
  if (parts.empty() || parts.back() == ".")
    return dv::unexpected(std::string("Yedekleme yolu bir dosya adı içermelidir."));

  std::error_code ec;
  const fs::path target(target_dir);
  // The target must exist before canonical can resolve it, and real_target is what links are
  // measured against below.
  fs::create_directories(target, ec);
  if (ec) return create_error(ec.value());
  const fs::path real_target = fs::canonical(target, ec);
  if (ec) return create_error(ec.value());
  // Folder by folder, so that none is made through a link that leads out.
  fs::path dir = target;
  // Stops before the last component, which is the file name and is left for the writer to create.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    dir /= parts[i];
    struct stat st;
    // lstat reports the link itself where stat would follow it, which is what lets the next test
    // see a link at all.
    if (::lstat(dir.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        const fs::path real = fs::canonical(dir, ec);
        if (ec || !within(real, real_target)) return dv::unexpected(std::string(kPathLeavesTarget));
      }
      continue;
    }
    if (errno != ENOENT) return create_error(errno);
    // EEXIST is accepted because another job may make the same folder after the lstat above. Mode
    // 0700 keeps the new folder to its owner.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return create_error(errno);
  }
  return (dir / parts.back()).string();
}

dv::Expected<void> publish_backup_file(const std::string& part, const std::string& final_path) {
  const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dv::unexpected(dv::folders::system_error_text(errno));
  // Must come before the rename: otherwise a crash could leave the final name on a file whose data
  // never reached the disk.
  const int synced = ::fsync(fd);
  // Saved at once, since close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (synced != 0) return dv::unexpected(dv::folders::system_error_text(err));
  if (::rename(part.c_str(), final_path.c_str()) != 0) return dv::unexpected(dv::folders::system_error_text(errno));
  const fs::path dir = fs::path(final_path).parent_path();
  // A bare file name has an empty parent path, which open would reject, so the current folder
  // stands in for it.
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);  // the file is complete either way
    ::close(dfd);
  }
  return {};
}

}  // namespace dv::backup
