// What the SSH tunnel takes from its surroundings rather than the profile.
#pragma once

#include <chrono>
#include <string>

namespace dv::db::tunnels {

struct SshTunnelSettings {
  // The user's known-hosts file; empty: ~/.ssh/known_hosts.
  std::string known_hosts_path;
  // The session's keep-alive (SshKeepAlive).
  std::chrono::milliseconds keepalive_interval{30000};
  int keepalive_count_max = 3;
};

// ~/.ssh/known_hosts of the user running the program ($HOME, else the
// password database).
std::string default_known_hosts_path();

}  // namespace dv::db::tunnels
