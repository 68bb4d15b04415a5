// What the manager keeps of a running tunnel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "db/error.h"

namespace dv::db {

// Stops a task only when told to; dropping it leaves the task running.
class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::function<void()> abort) : abort_(std::move(abort)) {}
  void abort() const {
    if (abort_) abort_();
  }

 private:
  std::function<void()> abort_;
};

struct SshTunnelHandle {
  std::shared_ptr<void> client;  // the SSH client session the tunnel started with
  AbortHandle accept_task;
  std::uint16_t local_port = 0;
  // Opens the SSH session again behind the same local port when it has
  // ended (see StartedTunnel); empty: the tunnel is not reopened.
  std::function<DbResult<void>()> revive;
};

struct ProxyTunnelHandle {
  AbortHandle accept_task;
  std::uint16_t local_port = 0;
  std::function<std::string()> refusal;  // see StartedTunnel
};

}  // namespace dv::db
