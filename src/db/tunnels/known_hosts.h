// The host-key checks of SSH connections against the user's known-hosts
// file. Nothing is ever added to the file.
#pragma once

#include <cstdint>
#include <string>

#include <libssh/libssh.h>

#include "core/expected.h"

namespace dv::db::tunnels {

// The tunnel's: the server's key must be listed for its host name on port
// 22, else for its bracketed host-and-port form, as OpenSSH reads the file
// (hashed names, patterns, revocations). Nothing when the key is known;
// else why it is refused.
dv::Expected<void> check_known_host(const std::string& known_hosts_path, const std::string& host,
                                    std::uint16_t port, ssh_key server_key);

// The backups': ~/.ssh/known_hosts read by a narrower rule. One lookup
// name (HOST on port 22, else "[HOST]:PORT"), matched byte for byte or by a
// hashed "|1|" entry; no wildcards, negations or markers. Every recorded
// key of the server key's algorithm must equal it, and one must be there.
// Refusals: "Unknown server key", "The server key changed at line {}",
// "No home directory found", or why the file could not be read.
dv::Expected<void> check_backup_host_key(const std::string& host, std::uint16_t port, ssh_key server_key);

// The same rule on the file at PATH.
dv::Expected<void> check_backup_host_key_in(const std::string& path, const std::string& host, std::uint16_t port,
                                            ssh_key server_key);

}  // namespace dv::db::tunnels
