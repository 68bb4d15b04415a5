// The program's two output streams. Every message is handed over whole and
// written in one locked call, so lines from the strategies' worker threads
// never mix within a line.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace dv::cli {

class ConsoleStream {
 public:
  using Writer = std::function<void(std::string_view)>;
  explicit ConsoleStream(Writer write) : write_(std::move(write)) {}

  // TEXT and a line end, as one write.
  void line(std::string_view text);
  // TEXT as it is, as one write.
  void write(std::string_view text);

 private:
  std::mutex mutex_;
  Writer write_;
};

// Writes to the descriptor until all is out or it fails; a failed write is
// dropped (the exit code stays the run's).
ConsoleStream::Writer descriptor_writer(int fd);

}  // namespace dv::cli
