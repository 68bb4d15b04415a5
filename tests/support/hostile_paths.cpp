/*
 * Builds a folder of awkward paths and describes it as text, so that a test can compare state()
 * before and after a command. The constructor also moves the whole process into the folder's cwd,
 * so a file made under the relative path shows up in that text. The destructor moves the process
 * back.
 */
#include "support/hostile_paths.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>

namespace dv::test {

namespace fs = std::filesystem;

HostilePaths::HostilePaths() {
  const fs::path d = dir_.path();
  fifo_ = std::make_unique<Fifo>(d / "fifo");
  // A null device of our own, where we may make one, so that a command that
  // replaces what it is given cannot take the system's /dev/null with it.
  device_ = (d / "null").string();
  // Making a device node needs privileges; without them the paths point at the system's device.
  if (::mknod(device_.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) device_ = "/dev/null";
  fs::create_directory(d / "folder");
  fs::create_directory(d / "cwd");
  previous_cwd_ = fs::current_path();
  fs::current_path(d / "cwd");
  fs::create_symlink(device_, d / "to-device");
  fs::create_symlink(d / "nowhere" / "file", d / "dangling");
  // To a C call the NUL path ends at "cut", so a command that cuts it short and writes would leave
  // a file of that name in the folder.
  paths_ = {
      {"FIFO", fifo_->path()},
      {"device", device_},
      {"folder", (d / "folder").string()},
      {"relative path", "file.txt"},
      {"empty path", ""},
      {"link to a device", (d / "to-device").string()},
      {"dangling link", (d / "dangling").string()},
      {"NUL inside", (d / "cut").string() + std::string(1, '\0') + ".txt"},
  };
}

HostilePaths::~HostilePaths() {
  std::error_code ec;
  // The error_code form keeps a failed return from throwing out of the destructor.
  fs::current_path(previous_cwd_, ec);
}

std::string HostilePaths::state() const {
  std::vector<std::string> lines;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir_.path(), ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    // Other kinds count as size 0, since a folder's own size depends on the file system.
    lines.push_back(fmt::format("{} {:o} {}", fs::relative(it->path(), dir_.path()).string(), st.st_mode & S_IFMT,
                                S_ISREG(st.st_mode) ? st.st_size : 0));
  }
  std::sort(lines.begin(), lines.end());
  struct stat dev {};
  lines.push_back(::stat(device_.c_str(), &dev) == 0 && S_ISCHR(dev.st_mode) ? "device" : "device gone");
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace dv::test
