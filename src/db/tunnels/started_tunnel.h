// What a started tunnel hands back to the session that asked for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "db/error.h"

namespace dv::db::tunnels {

struct StartedTunnel {
  // The SSH session it started with, shared with the relays (none for a
  // proxy); revive puts another behind the same listener.
  std::shared_ptr<void> client;
  // Closes the listener. An SSH tunnel also ends its session and every relay
  // on it; a proxy's running relays go on until their connection ends.
  std::function<void()> stop;
  std::uint16_t local_port = 0;
  // A proxy's: what the last relay's failed handshake said (empty when the
  // last one passed), told before its local connection is closed.
  std::function<std::string()> refusal;
  // An SSH tunnel's: when its session has ended, opens a new one with the
  // profile's login and host-key check, which the listener's next
  // connections go through; nothing when the session stands. Callable from
  // any thread; callers wait for one opening at a time.
  std::function<DbResult<void>()> revive;
};

}  // namespace dv::db::tunnels
