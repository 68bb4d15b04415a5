/*
 * Climbs from a path to the nearest ancestor that stat can reach, then asks statvfs about the
 * volume it lies on.
 */
#include "backup/free_disk.h"

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/folders/user_folders.h"

namespace dv::backup {

dv::Expected<std::uint64_t> free_disk_bytes(const std::string& path) {
  std::filesystem::path at(path);
  for (;;) {
    struct stat st;
    if (!at.empty() && ::stat(at.c_str(), &st) == 0) break;
    // With only /srv present, "/srv/a/b" climbs to "/srv/a" and then "/srv"; a relative "a/b"
    // shrinks to an empty path and ends here.
    if (at.empty() || !at.has_relative_path() || at.parent_path() == at)
      return dv::unexpected("Disk alanı kontrol edilecek klasör bulunamadı: " + path);
    at = at.parent_path();
  }
  struct statvfs vfs;
  if (::statvfs(at.c_str(), &vfs) != 0)
    return dv::unexpected("Boş disk alanı okunamadı (" + at.string() + "): " + dv::folders::system_error_text(errno));
  // f_bavail counts blocks of f_frsize bytes; both are widened first so that the product is
  // computed in 64 bits.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace dv::backup
