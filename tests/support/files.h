// Small file helpers for tests that check what the program wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dv::test {

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// Writes text as the whole file, creating missing parent folders.
void write_file(const std::filesystem::path& p, const std::string& text);

// The regular files below DIR, relative to it, sorted; none when DIR does
// not exist.
std::vector<std::string> files_below(const std::filesystem::path& dir);

// Permission bits of p (0777 mask); 0 when it does not exist.
unsigned file_mode(const std::filesystem::path& p);

// An exclusive lock held by this process while it lives, for tests of other
// programs that share one piece of server state (flock on a file in /tmp).
class ProcessLock {
 public:
  explicit ProcessLock(const std::string& name);
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace dv::test
