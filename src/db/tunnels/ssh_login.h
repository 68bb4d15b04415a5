// Opening the SSH session of a tunnel: connect, check the host key,
// authenticate, each bounded by the profile's time limit.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <libssh/libssh.h>

#include "db/error.h"
#include "profiles/session_config.h"

namespace dv::db::tunnels {

struct SshSessionFree {
  void operator()(ssh_session s) const;
};
using SshSessionPtr = std::unique_ptr<ssh_session_struct, SshSessionFree>;

// The session comes back non-blocking, for the one thread that serves it.
// host and user are the SSH block's, already trimmed.
DbResult<SshSessionPtr> open_ssh_session(const dv::profiles::SshConfig& ssh, const std::string& host,
                                         const std::string& user, std::chrono::milliseconds time_limit,
                                         const std::string& known_hosts_path);

}  // namespace dv::db::tunnels
