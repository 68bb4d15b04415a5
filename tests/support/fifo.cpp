/*
 * Lets out a reader stuck in open() by briefly becoming the FIFO's writer from a watching thread,
 * and makes files whose tail is a hole.
 */
#include "support/fifo.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"

namespace dv::test {

Fifo::Fifo(std::filesystem::path path) : path_(std::move(path)) {
  ::mkfifo(path_.c_str(), 0600);
  // watch_ is declared last, so the path and flags its thread reads already exist.
  watch_ = std::thread([this] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Opening for writing succeeds only while a reader waits.
    while (!done_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        waited_ = true;
        ::close(fd);
      }
      // Goes on looking after a release, since a command may open the FIFO again.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

Fifo::~Fifo() {
  // Without this the loop, and so the join, would not end.
  done_ = true;
  watch_.join();
}

void write_sparse_file(const std::filesystem::path& p, const std::string& text, std::uint64_t size) {
  write_file(p, text);
  ::truncate(p.c_str(), static_cast<off_t>(text.size() + size));
}

}  // namespace dv::test
