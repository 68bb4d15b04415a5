/*
 * Listens on a loopback TCP port and hands each accepted socket to a callback, with one accept
 * pending at a time. Once start() has run, accepting, re-arming and closing happen on the
 * acceptor's strand, so the acceptor and the callback need no lock. The pending accept holds a
 * shared_ptr to the loop and keeps it alive; stop() closes the acceptor, which makes that accept
 * fail and ends the chain.
 */
#include "db/tunnels/accept_loop.h"

#include <future>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "db/tunnels/tunnel_io.h"
#include "platform/process/close_on_exec.h"

namespace dv::db::tunnels {

namespace asio = boost::asio;
using asio::ip::tcp;

dv::Expected<LoopbackListener, ListenerFailure> open_loopback_listener() {
  boost::system::error_code ec;
  LoopAcceptor acceptor(asio::make_strand(tunnel_io()));
  // Port 0 has the system pick a free one; local_endpoint() below tells which.
  const tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
  acceptor.open(where.protocol(), ec);
  if (!ec) dv::process::set_close_on_exec(acceptor.native_handle());
  if (!ec) acceptor.bind(where, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return dv::unexpected(ListenerFailure{true, ec.message()});
  const auto local = acceptor.local_endpoint(ec);
  if (ec) return dv::unexpected(ListenerFailure{false, ec.message()});
  return LoopbackListener{std::move(acceptor), local.port()};
}

AcceptLoop::AcceptLoop(LoopAcceptor acceptor, std::function<void(tcp::socket)> on_socket)
    : acceptor_(std::move(acceptor)), on_socket_(std::move(on_socket)) {}

std::shared_ptr<AcceptLoop> AcceptLoop::start(LoopAcceptor acceptor, std::function<void(tcp::socket)> on_socket) {
  auto loop = std::make_shared<AcceptLoop>(std::move(acceptor), std::move(on_socket));
  // Posted, since start() runs on the caller's thread and acceptor_ belongs to its strand.
  asio::post(loop->acceptor_.get_executor(), [loop] { loop->accept_next(); });
  return loop;
}

void AcceptLoop::accept_next() {
  acceptor_.async_accept(asio::make_strand(tunnel_io()),
                         [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
                           if (ec) {
                             // The loop ends: the listener closes and what
                             // the relays would have shared is let go.
                             boost::system::error_code ignored;
                             self->acceptor_.close(ignored);
                             self->on_socket_ = nullptr;
                             return;
                           }
                           dv::process::set_close_on_exec(socket.native_handle());
                           self->on_socket_(std::move(socket));
                           self->accept_next();
                         });
}

void AcceptLoop::stop() {
  auto executor = acceptor_.get_executor();
  auto close = [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
  };
  // Waiting here while on the strand would block the handler being waited for, a deadlock.
  if (executor.running_in_this_thread()) {
    close();
    return;
  }
  std::promise<void> closed;
  // closed is captured by reference: wait() holds this frame until it is set.
  asio::post(executor, [&closed, close] {
    close();
    closed.set_value();
  });
  closed.get_future().wait();
}

}  // namespace dv::db::tunnels
