#include "platform/folders/atomic_write.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"

namespace dv::folders {

namespace {

dv::Unexpected<std::string> os_error(int err) { return dv::unexpected(system_error_text(err)); }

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

}  // namespace

int open_new_temporary(std::string& path_template) { return ::mkostemp(path_template.data(), O_CLOEXEC); }

dv::Expected<void> write_file_atomic(const std::filesystem::path& link_or_file, std::string_view content,
                                     mode_t mode) {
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
  std::filesystem::path dir = path.parent_path();
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp-XXXXXX";
  std::string tmpl = (dir / name).string();
  int fd = open_new_temporary(tmpl);
  if (fd < 0) return os_error(errno);
  auto discard = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return os_error(err);
  };
  if (::fchmod(fd, mode) != 0) return discard(errno);
  if (!write_all(fd, content)) return discard(errno);
  if (::fsync(fd) != 0) return discard(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return os_error(err);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return os_error(err);
  }
  // Make the rename itself durable; a failure here loses nothing.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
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
