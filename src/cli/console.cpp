/*
 * Passes each message to a writer under a lock and provides a writer for file descriptors.
 */
#include "cli/console.h"

#include <cerrno>

#include <unistd.h>

namespace dv::cli {

void ConsoleStream::line(std::string_view text) {
  std::string whole;
  whole.reserve(text.size() + 1);
  whole.append(text);
  whole.push_back('\n');
  write(whole);
}

void ConsoleStream::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  write_(text);
}

ConsoleStream::Writer descriptor_writer(int fd) {
  return [fd](std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      // Interrupted before any byte went out, so the same text is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      // write may take only part of the text.
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  };
}

}  // namespace dv::cli
