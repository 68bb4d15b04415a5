/*
 * Names the files a resumable backup keeps in its resume folder, guards them with a file lock and
 * stores the progress between runs. The paths come first, since making them also creates the
 * folder in which the lock file is opened. The progress goes through JSON both ways.
 */
#include "backup/m1/resume_state.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/path_segment.h"
#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace fs = std::filesystem;

dv::Expected<M1Paths> m1_resume_paths(const std::string& target_dir, const std::string& database,
                                      const std::string& extension) {
  const fs::path folder = fs::path(target_dir) / kResumeFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return dv::unexpected("Resume klasörü oluşturulamadı (" + folder.string() + "): " + ec.message());
  M1Paths p;
  // The other names are built on this one: "shop.sql.gz.part" gets "shop.sql.gz.part.progress",
  // "shop.sql.gz.part.lock" and, for table 2, "shop.sql.gz.part.2.tblpart".
  p.part = (folder / (dv::folders::sanitize_path_segment(database) + "." + extension + ".part")).string();
  p.progress = p.part + ".progress";
  p.lock = p.part + ".lock";
  return p;
}

std::string m1_table_part_path(const M1Paths& paths, std::size_t index) {
  return paths.part + "." + std::to_string(index) + ".tblpart";
}

M1Lock::~M1Lock() {
  // Closing the descriptor releases the lock; the lock file itself stays on disk.
  if (fd_ >= 0) ::close(fd_);
}

dv::Expected<M1Lock> M1Lock::take(const M1Paths& paths, const std::string& database) {
  // O_CLOEXEC matters here: a flock belongs to the open file, so a program started meanwhile would
  // inherit the descriptor and could keep the lock held after this one closes it.
  const int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return dv::unexpected("Yedek kilidi alınamadı (" + paths.lock + "): " + dv::folders::system_error_text(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may overwrite errno. EWOULDBLOCK means another holder; the rest
    // are real failures.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return dv::unexpected("Bu veritabanının yedeği bu klasöre zaten yazılıyor: " + database);
    return dv::unexpected("Yedek kilidi alınamadı (" + paths.lock + "): " + dv::folders::system_error_text(err));
  }
  return M1Lock(fd);
}

dv::Expected<std::string> progress_state_text(const ProgressState& state) {
  return dv::json::dump_compact(dv::json::write(state));
}

std::optional<ProgressState> read_progress_state(std::string_view text) {
  auto r = dv::json::read_text<ProgressState>(text);
  // Text that does not parse counts as no saved progress, not as an error.
  if (!r) return std::nullopt;
  return std::move(*r);
}

void save_progress_state(const std::string& path, const ProgressState& state) {
  auto text = progress_state_text(state);
  // Best effort: a failed save is dropped and the caller is not told.
  if (text) (void)dv::folders::write_file_atomic(path, *text, 0600);
}

}  // namespace dv::backup
