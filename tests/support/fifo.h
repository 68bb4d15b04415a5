// Files of the kinds a user may name by mistake: a FIFO, and a large sparse
// file that takes no room on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace dv::test {

// A FIFO at PATH, for code that must never wait in open() for a writer: a
// reader still waiting after five seconds is let out (a writer comes and
// goes) so that the test fails instead of hanging, and waited() tells so.
class Fifo {
 public:
  explicit Fifo(std::filesystem::path path);
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  std::string path() const { return path_.string(); }
  bool waited() const { return waited_; }

 private:
  std::filesystem::path path_;
  std::atomic<bool> done_{false}, waited_{false};
  std::thread watch_;
};

// TEXT followed by SIZE zero bytes that are a hole in the file.
void write_sparse_file(const std::filesystem::path& p, const std::string& text, std::uint64_t size);

}  // namespace dv::test
