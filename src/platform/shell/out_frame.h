// One message to an event socket, in three parts so that a large reply body
// is written as it is, never copied into a wrapper.
#pragma once

#include <memory>
#include <string>

namespace dv::shell {

struct OutFrame {
  std::string head;
  std::string body;
  std::string tail;
};

// What the server keeps of an open event socket.
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  // Safe from any thread; never blocks on a slow page.
  virtual void send(std::shared_ptr<const OutFrame> frame) = 0;
  virtual void close() = 0;
};

}  // namespace dv::shell
