// What a started tunnel hands back to the session that asked for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace dv::db::tunnels {

struct StartedTunnel {
  std::shared_ptr<void> client;  // the SSH session, shared with the relays (none for a proxy)
  std::function<void()> stop;    // closes the listener; running relays go on
  std::uint16_t local_port = 0;
};

}  // namespace dv::db::tunnels
