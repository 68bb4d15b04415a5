// One message to an event socket, in three parts so that a large reply body
// is written as it is, never copied into a wrapper.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/shell/caller_connection.h"

namespace dv::shell {

struct OutFrame {
  std::string head;
  std::string body;
  std::string tail;
  // Sent as a binary message (the same UTF-8 JSON): asked for by a call
  // whose page reads a large reply from its bytes instead of a string.
  bool binary = false;
};

// Closed by the server as it stops: a reply that arrives later (a slow command
// finishing on a worker) is dropped instead of reaching a socket whose
// io_context is being torn down.
struct ReplyGate {
  std::mutex mutex;
  bool open = true;
};

// What the server keeps of an open event socket.
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  // Safe from any thread; never blocks on a slow page.
  virtual void send(std::shared_ptr<const OutFrame> frame) = 0;
  virtual void close() = 0;
  virtual std::shared_ptr<CallerConnection> caller() const { return nullptr; }
  // A call in flight on the socket while the result is held: the socket is
  // not closed to make room until its reply is sent.
  virtual std::shared_ptr<void> call_in_flight() { return nullptr; }
};

}  // namespace dv::shell
