/*
 * Adds FD_CLOEXEC by reading the descriptor's flags first, so others stay set; fcntl failures are
 * ignored.
 */
#include "platform/process/close_on_exec.h"

#include <fcntl.h>

namespace dv::process {

void set_close_on_exec(int fd) {
  if (fd < 0) return;
  if (const int flags = ::fcntl(fd, F_GETFD); flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace dv::process
