// Descriptors that a library or Asio opened without SOCK_CLOEXEC: marked
// close-on-exec at once, so that no child started by anyone's fork and exec
// (not only by spawn, which closes them anyway) holds our sockets open.
#pragma once

namespace dv::process {

// Sets FD_CLOEXEC on FD; a descriptor below 0 is left alone.
void set_close_on_exec(int fd);

}  // namespace dv::process
