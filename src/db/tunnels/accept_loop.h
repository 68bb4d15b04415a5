// The local end of a tunnel: a listener on 127.0.0.1 on a port the system
// chooses, and the loop that hands every accepted connection to a relay.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "core/expected.h"

namespace dv::db::tunnels {

using LoopStrand = boost::asio::strand<boost::asio::io_context::executor_type>;
using LoopAcceptor = boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, LoopStrand>;

struct ListenerFailure {
  bool at_bind = true;  // false: the local address could not be read
  std::string text;     // the system's description
};

struct LoopbackListener {
  LoopAcceptor acceptor;
  std::uint16_t port = 0;
};

dv::Expected<LoopbackListener, ListenerFailure> open_loopback_listener();

class AcceptLoop : public std::enable_shared_from_this<AcceptLoop> {
 public:
  // Each accepted socket (on a strand of its own) goes to on_socket. When
  // accepting fails the loop ends and on_socket, with what it holds, is let go.
  static std::shared_ptr<AcceptLoop> start(LoopAcceptor acceptor,
                                           std::function<void(boost::asio::ip::tcp::socket)> on_socket);
  // Closes the listener; on return no further connection is accepted.
  // Relays already running go on.
  void stop();

  AcceptLoop(LoopAcceptor acceptor, std::function<void(boost::asio::ip::tcp::socket)> on_socket);

 private:
  void accept_next();

  LoopAcceptor acceptor_;
  std::function<void(boost::asio::ip::tcp::socket)> on_socket_;
};

}  // namespace dv::db::tunnels
