// What the manager keeps of a running tunnel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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
  std::shared_ptr<void> client;  // the SSH client session carrying the tunnel
  AbortHandle accept_task;
  std::uint16_t local_port = 0;
};

struct ProxyTunnelHandle {
  AbortHandle accept_task;
  std::uint16_t local_port = 0;
  std::function<std::string()> refusal;  // see StartedTunnel
};

}  // namespace dv::db
