/*
 * Opens and reads a user's file by absolute path, admitting regular files only. The type is
 * checked by name before opening and again on the descriptor, which the returned UserFile then
 * owns until it is destroyed or released. Reading moves the descriptor's own offset, so a second
 * read_user_file on the same UserFile starts where the first one stopped.
 */
#include "platform/folders/user_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/folders/user_folders.h"

namespace dv::folders {

dv::Expected<void> check_user_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return dv::unexpected(std::string(kPathNotAbsolute));
  if (path.find('\0') != std::string::npos) return dv::unexpected(std::string(kPathHasNul));
  return {};
}

UserFile::~UserFile() {
  if (fd_ >= 0) ::close(fd_);
}

dv::Expected<UserFile> open_user_file(const std::string& path) {
  if (auto absolute = check_user_path(path); !absolute) return dv::unexpected(std::move(absolute).error());
  // Not opened at all when it is plainly no regular file (opening some
  // devices does something); O_NONBLOCK keeps open() of a FIFO put in its
  // place meanwhile from waiting for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return dv::unexpected(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return dv::unexpected(std::string(kNotARegularFile));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return dv::unexpected(system_error_text(errno));
  // Owns the descriptor from here on, so the error returns below close it; the size stays 0 until
  // fstat has succeeded.
  UserFile file(fd, 0);
  if (::fstat(fd, &st) != 0) return dv::unexpected(system_error_text(errno));
  // The name may have come to mean something else since stat, so the file actually opened is
  // tested too.
  if (!S_ISREG(st.st_mode)) return dv::unexpected(std::string(kNotARegularFile));
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // release leaves -1 in the first object, so its destructor does not close the descriptor handed
  // on here.
  return UserFile(file.release(), static_cast<std::uint64_t>(st.st_size));
}

dv::Expected<std::string> read_user_file(const std::string& path, std::uint64_t limit) {
  auto file = open_user_file(path);
  if (!file) return dv::unexpected(std::move(file).error());
  return read_user_file(*file, limit);
}

dv::Expected<std::string> read_user_file(const UserFile& file, std::uint64_t limit) {
  // The shift turns bytes into whole MiB for the message: a limit of 5242880 shows as 5.
  const auto too_large = [&] { return dv::unexpected(fmt::format("dosya {} MiB sınırından büyük", limit >> 20)); };
  if (file.size() > limit) return too_large();
  std::string out;
  out.reserve(static_cast<std::size_t>(file.size()));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return dv::unexpected(system_error_text(errno));
    }
    if (n == 0) return out;
    // It may have grown since it was opened.
    if (out.size() + static_cast<std::size_t>(n) > limit) return too_large();
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace dv::folders
