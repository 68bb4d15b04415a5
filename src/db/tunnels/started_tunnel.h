// What a started tunnel hands back to the session that asked for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dv::db::tunnels {

struct StartedTunnel {
  std::shared_ptr<void> client;  // the SSH session, shared with the relays (none for a proxy)
  // Closes the listener. An SSH tunnel also ends its session and every relay
  // on it; a proxy's running relays go on until their connection ends.
  std::function<void()> stop;
  std::uint16_t local_port = 0;
  // A proxy's: what the last relay's failed handshake said (empty when the
  // last one passed), told before its local connection is closed.
  std::function<std::string()> refusal;
};

}  // namespace dv::db::tunnels
