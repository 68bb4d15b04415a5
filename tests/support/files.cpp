/*
 * Reads, writes and lists files for tests, and makes test programs take turns through a lock on a
 * shared file.
 */
#include "files.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dv::test {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  // The unnamed stream closes at the end of this statement, so its buffer is written out before
  // the return.
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> files_below(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
  // Directory order is unspecified; sorting makes two lists comparable.
  std::sort(out.begin(), out.end());
  return out;
}

unsigned file_mode(const std::filesystem::path& p) {
  struct stat st;
  // stat follows links, so a link gives its target's mode.
  if (stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

ProcessLock::ProcessLock(const std::string& name) {
  const std::string path = "/tmp/dravolin-test-" + name + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // A signal can interrupt the wait, which then starts again.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

ProcessLock::~ProcessLock() {
  // Closing releases the lock; O_CLOEXEC kept it from passing to programs started meanwhile.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace dv::test
