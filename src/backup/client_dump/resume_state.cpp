/*
 * Keeps what an interrupted dump needs to go on: the paths of its files, a lock that admits one
 * job per part file, and the progress state as JSON. All paths derive from the part file's path,
 * so the same folder, database and extension lead a later run to the same files. The lock is a
 * flock on a file that its holder deletes on release, which is why taking it includes a check that
 * the name still leads to the locked file.
 */
#include "backup/client_dump/resume_state.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/path_segment.h"
#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace fs = std::filesystem;

// Creates the folder if needed. A database "shop" with extension "sql.gz" gives
// "shop.sql.gz.part", and the other two names add ".progress" and ".lock" to it.
dv::Expected<ClientDumpPaths> client_dump_resume_paths(const std::string& target_dir, const std::string& database,
                                                       const std::string& extension) {
  const fs::path folder = fs::path(target_dir) / kResumeFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return dv::unexpected("Resume klasörü oluşturulamadı (" + folder.string() + "): " + ec.message());
  ClientDumpPaths p;
  p.part = (folder / (dv::folders::sanitize_path_segment(database) + "." + extension + ".part")).string();
  p.progress = p.part + ".progress";
  p.lock = p.part + ".lock";
  return p;
}

// Index 3 gives the part path followed by ".3.tblpart".
std::string client_dump_table_part_path(const ClientDumpPaths& paths, std::size_t index) {
  return paths.part + "." + std::to_string(index) + ".tblpart";
}

// A negative descriptor means no lock is held, and the name must then stay, as it may belong to
// another job.
ClientDumpLock::~ClientDumpLock() {
  if (fd_ < 0) return;
  // Removed while still held: a job that opened it meanwhile finds, once
  // it has the lock, that the name no longer leads to its file, and takes
  // a new one.
  ::unlink(path_.c_str());
  ::close(fd_);
}

dv::Expected<ClientDumpLock> ClientDumpLock::take(const ClientDumpPaths& paths, const std::string& database) {
  for (;;) {
    const int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return dv::unexpected("Yedek kilidi alınamadı (" + paths.lock + "): " + dv::folders::system_error_text(errno));
    // Does not wait: a lock held elsewhere fails at once with EWOULDBLOCK, which gets its own
    // message.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return dv::unexpected("Bu veritabanının yedeği bu klasöre zaten yazılıyor: " + database);
      return dv::unexpected("Yedek kilidi alınamadı (" + paths.lock + "): " + dv::folders::system_error_text(err));
    }
    // Say this job opened inode 10 while its holder was releasing it. The flock then succeeds on a
    // deleted file, while the name is gone or leads to inode 11, which another job could lock too.
    // Only matching device and inode numbers prove the lock counts; otherwise the loop opens the
    // name again.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(paths.lock.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return ClientDumpLock(fd, paths.lock);
    ::close(fd);
  }
}

dv::Expected<std::string> progress_state_text(const ProgressState& state) {
  return dv::json::dump_compact(dv::json::write(state));
}

// Text that does not parse gives nullopt and the reason is dropped, so the caller sees only that
// there is no usable state.
std::optional<ProgressState> read_progress_state(std::string_view text) {
  auto r = dv::json::read_text<ProgressState>(text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

dv::Expected<void> save_progress_state(const std::string& path, const ProgressState& state) {
  auto failed = [&](const std::string& why) {
    // Before the first table there is none to name.
    if (state.last_table.empty()) return dv::unexpected("Devam noktası kaydedilemedi: " + why);
    return dv::unexpected(fmt::format("Devam noktası kaydedilemedi ({}): {}", state.last_table, why));
  };
  auto text = progress_state_text(state);
  if (!text) return failed(text.error());
  // Mode 0600 limits the file to its owner, as with the lock file.
  if (auto written = dv::folders::write_file_atomic(path, *text, 0600); !written) return failed(written.error());
  return {};
}

}  // namespace dv::backup
