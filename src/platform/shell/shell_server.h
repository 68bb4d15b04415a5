// The shell's HTTP and WebSocket transport on 127.0.0.1: assets by exact
// path, /invoke/<command>, /shell/<group>/<operation> and /events. Requests
// are checked (Host, Origin, invoke key, grants) before any handler sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/expected.h"
#include "platform/shell/app_context.h"
#include "platform/shell/invoke.h"

namespace dv::shell {

// Settles one HTTP request once, from any thread; a responder dropped
// unanswered answers 500 so that no call of the page hangs forever.
class Responder {
 public:
  virtual ~Responder() = default;
  // KIND: a refusal's kind, carried beside the body (empty: none).
  virtual void send(unsigned status, std::string json_body, std::string_view kind = {}) = 0;
  // The connection of the caller, when it tells of its close.
  virtual std::shared_ptr<CallerConnection> caller() const { return nullptr; }
};

struct ServerHooks {
  std::string key;
  std::shared_ptr<const AssetProvider> assets;
  // A checked command request; args is the parsed JSON object of the body.
  std::function<void(std::string name, Arguments args, std::shared_ptr<Responder>)> on_invoke;
  // Whether the access table grants the shell operation to a local page.
  std::function<bool(std::string_view group, std::string_view operation)> is_granted;
  std::function<void(std::string group, std::string operation, Json args,
                     std::shared_ptr<Responder>)> on_shell;
};

class ShellServer {
 public:
  // Binds 127.0.0.1:port (0: a free port) at once; runs on io_threads threads
  // from start() on. What all request bodies in flight may hold is
  // BODY_ROOM bytes (0: default_body_room()).
  static Expected<std::unique_ptr<ShellServer>> listen(std::uint16_t port, ServerHooks hooks,
                                                       unsigned io_threads, std::size_t body_room = 0);
  ~ShellServer();
  ShellServer(const ShellServer&) = delete;
  ShellServer& operator=(const ShellServer&) = delete;

  std::uint16_t port() const;
  void start();
  // Stops accepting, closes every connection and joins the threads.
  void stop();
  // Sends {"event": name, "payload": payload} to every connected event socket,
  // one whose handshake is still being answered included (it gets the event
  // right after).
  void broadcast(std::string_view event, const Json& payload);
  // Runs fn on the transport's threads (for signal handling and such).
  boost::asio::io_context& io();

  struct Impl;

 private:
  explicit ShellServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Content-Security-Policy for pages served on this port.
std::string content_security_policy(std::uint16_t port);

}  // namespace dv::shell
