// The host-key check of every SSH connection: the server's key must be in
// the user's known-hosts file, for the server's host name on port 22, else
// for its bracketed host-and-port form. A missing or different key is refused; nothing is
// ever added to the file.
#pragma once

#include <cstdint>
#include <string>

#include <libssh/libssh.h>

#include "core/expected.h"

namespace dv::db::tunnels {

// Nothing when the key is known; else why it is refused.
dv::Expected<void> check_known_host(const std::string& known_hosts_path, const std::string& host,
                                    std::uint16_t port, ssh_key server_key);

}  // namespace dv::db::tunnels
