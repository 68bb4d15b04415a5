// A file the user named in a command. The path must be absolute (the
// studio's working folder is no place the user chose), and only a regular
// file is read: a FIFO or a device would block the command, and with it
// every command after it, or never end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::folders {

inline constexpr std::string_view kPathNotAbsolute = "yol mutlak olmalı";
inline constexpr std::string_view kNotARegularFile = "düzenli bir dosya değil";
inline constexpr std::string_view kPathHasNul = "yol NUL karakteri içeremez";

// Nothing for an absolute path, else kPathNotAbsolute; a NUL would cut the
// name the system sees (kPathHasNul).
dv::Expected<void> check_user_path(const std::string& path);

// A regular file open for reading (close-on-exec); closed with the object.
class UserFile {
 public:
  UserFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  UserFile(UserFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  UserFile& operator=(UserFile&&) = delete;
  ~UserFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }  // when it was opened
  // Gives the descriptor to the caller.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// Opens PATH for reading without ever waiting in open(). Fails with the
// reason: kPathNotAbsolute, kNotARegularFile or the system's text.
dv::Expected<UserFile> open_user_file(const std::string& path);

// The whole file, refused before reading when it is larger than LIMIT bytes.
dv::Expected<std::string> read_user_file(const std::string& path, std::uint64_t limit);
// The same of a file already open, for callers that tell opening from reading.
dv::Expected<std::string> read_user_file(const UserFile& file, std::uint64_t limit);

}  // namespace dv::folders
