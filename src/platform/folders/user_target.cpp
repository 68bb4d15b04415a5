/*
 * Decides from lstat and stat alone whether a user's path can take a file or serve as a folder,
 * changing nothing on disk. The answer holds only for the moment of the call, which is why
 * publish_file applies Existing again at the end.
 */
#include "platform/folders/user_target.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"

namespace dv::folders {

dv::Expected<void, dv::ErrorText> check_user_target(const std::string& path, Existing existing) {
  if (auto absolute = check_user_path(path); !absolute) return dv::unexpected(std::move(absolute).error());
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // A link that leads nowhere would be created through or replaced: the
    // user meant neither.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return dv::unexpected(std::string(kNotARegularFile));
    // For a link, st now describes its target. The type is tested before existing, so a folder
    // gives kNotARegularFile even with refuse.
    if (!S_ISREG(st.st_mode)) return dv::unexpected(std::string(kNotARegularFile));
    if (existing == Existing::refuse) return file_exists();
    return {};
  }
  // ENOENT can also mean a missing parent, so the folder is checked next.
  if (errno != ENOENT) return dv::unexpected(system_error_text(errno));
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (::stat(folder.c_str(), &st) != 0) return dv::unexpected(system_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return dv::unexpected(system_error_text(ENOTDIR));
  return {};
}

dv::Expected<void> check_user_folder(const std::string& path) {
  if (auto absolute = check_user_path(path); !absolute) return absolute;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Missing parents pass too, as lstat gives ENOENT for them as well.
    if (errno == ENOENT) return {};
    return dv::unexpected(system_error_text(errno));
  }
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return dv::unexpected(std::string(kNotAFolder));
  if (!S_ISDIR(st.st_mode)) return dv::unexpected(std::string(kNotAFolder));
  return {};
}

}  // namespace dv::folders
