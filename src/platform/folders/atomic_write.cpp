#include "platform/folders/atomic_write.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders/temporary_leftovers.h"
#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"

namespace dv::folders {

namespace {

dv::Unexpected<std::string> os_error(int err) { return dv::unexpected(system_error_text(err)); }

}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int open_new_temporary(std::string& path_template) { return ::mkostemp(path_template.data(), O_CLOEXEC); }

dv::Expected<void> publish_file(const std::string& temporary, const std::filesystem::path& target, Existing existing) {
  if (existing == Existing::replace) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) return os_error(errno);
    return {};
  }
  int err = 0;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    // A file system without it: a hard link does not replace either.
    if (err == EINVAL || err == ENOSYS) {
      err = ::link(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
      if (err == 0) ::unlink(temporary.c_str());
    }
  }
  if (err == EEXIST) return dv::unexpected(std::string(kFileExists));
  if (err != 0) return os_error(err);
  return {};
}

dv::Expected<AtomicFileWriter> AtomicFileWriter::open(const std::filesystem::path& link_or_file, mode_t mode,
                                                      Existing existing) {
  // A symbolic link keeps pointing where the user put it: its target is
  // replaced, beside the target, also when the target does not exist yet.
  std::filesystem::path path = link_or_file;
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    // A FIFO or device is never replaced by a file (think of /dev/null).
    if (!S_ISREG(st.st_mode)) return dv::unexpected(std::string(kNotARegularFile));
    if ((st.st_mode & 0222) == 0) return os_error(EACCES);
  }
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp-XXXXXX";
  std::string tmpl = (path.parent_path() / name).string();
  // Recorded and locked: what a studio killed meanwhile leaves goes at the
  // next start.
  int fd = open_recorded_temporary(tmpl);
  if (fd < 0) return os_error(errno);
  AtomicFileWriter out(fd, std::move(tmpl), std::move(path), existing);
  if (::fchmod(fd, mode) != 0) return os_error(errno);
  return out;
}

AtomicFileWriter::AtomicFileWriter(int fd, std::string temporary, std::filesystem::path target, Existing existing)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)), existing_(existing) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      existing_(other.existing_) {}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
  if (fd_ < 0) return;
  ::unlink(temporary_.c_str());
  forget_temporary_file(temporary_);
  ::close(std::exchange(fd_, -1));
}

dv::Expected<void> AtomicFileWriter::append(std::string_view bytes) {
  if (fd_ < 0) return os_error(EBADF);
  if (!write_all(fd_, bytes)) return os_error(errno);
  // The disk starts on each 8 MiB of a large file while the rest is
  // written: commit's fsync then waits for the last few only.
  constexpr off_t kStep = 8 << 20;
  const off_t end = bytes.size() >= 4096 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  if (end > 0 && (end - static_cast<off_t>(bytes.size())) / kStep != end / kStep) {
    const off_t from = (end / kStep - 1) * kStep;
    (void)::sync_file_range(fd_, from, kStep, SYNC_FILE_RANGE_WRITE);
  }
  return {};
}

dv::Expected<void> AtomicFileWriter::commit() {
  if (fd_ < 0) return os_error(EBADF);
  if (::fsync(fd_) != 0) {
    const int err = errno;
    discard();
    return os_error(err);
  }
  // Put in place while still held; closing a file already flushed to disk
  // loses nothing.
  if (auto published = publish_file(temporary_, target_, existing_); !published) {
    discard();
    return published;
  }
  forget_temporary_file(temporary_);
  ::close(std::exchange(fd_, -1));
  sync_folder(target_.parent_path());
  return {};
}

void sync_folder(const std::filesystem::path& dir) {
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

dv::Expected<void> write_file_atomic(const std::filesystem::path& path, std::string_view content, mode_t mode,
                                     Existing existing) {
  auto file = AtomicFileWriter::open(path, mode, existing);
  if (!file) return dv::unexpected(std::move(file.error()));
  if (auto written = file->append(content); !written) return written;
  return file->commit();
}

dv::Expected<std::string, int> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dv::unexpected(errno);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return dv::unexpected(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace dv::folders
