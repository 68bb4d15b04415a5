/*
 * Deletes a leftover backup file without ever failing the caller: a path that cannot be examined
 * is passed over silently, and a failed delete is merely printed.
 */
#include "backup/mssql/temp_file_guard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace dv::backup {

void report_bak_cleanup_failure(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if (::unlink(path.c_str()) == 0) return;
  std::fprintf(stderr, "Geçici MSSQL yedek dosyası temizlenemedi (%s): %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace dv::backup
