/*
 * Opens a local listener and carries each connection made to it through an HTTP or SOCKS5 proxy to
 * the route's target. For each socket the accept loop delivers, a ProxyRelay connects to the
 * proxy, plays the handshake's steps in run() and read(), and on success gives both sockets to
 * relay_sockets(). Its sockets, resolver and timer use one strand, so their handlers do not
 * overlap, and the pending handlers keep the relay alive. The relays of a tunnel share the
 * read-only route and the Refusal, whose mutex covers relays on different strands and the reader
 * outside.
 */
#include "db/tunnels/proxy_tunnel.h"

#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/text/unicode.h"
#include "db/tunnels/accept_loop.h"
#include "db/tunnels/proxy_handshake.h"
#include "db/tunnels/socket_relay.h"
#include "platform/process/close_on_exec.h"

namespace dv::db::tunnels {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

std::uint16_t default_proxy_port(dv::profiles::ProxyKind k) {
  return k == dv::profiles::ProxyKind::Http ? 8080 : 1080;
}

// The last handshake's failure, shared by the relays of one tunnel.
struct Refusal {
  std::mutex mutex;
  std::string text;
  void set(std::string t) {
    std::lock_guard lock(mutex);
    text = std::move(t);
  }
  // Returns a copy, so the caller holds no reference to text that another relay may replace.
  std::string get() {
    std::lock_guard lock(mutex);
    return text;
  }
};

// One local connection: connect to the proxy and shake hands within the
// time limit, then copy bytes both ways without one.
class ProxyRelay : public std::enable_shared_from_this<ProxyRelay> {
 public:
  // Initialisation follows the order of the fields, on which this depends: local_ comes first
  // because the others take its executor, and route_ comes before handshake_, which reads the
  // member since the parameter has been moved from.
  ProxyRelay(tcp::socket local, std::shared_ptr<const ProxyRoute> route, std::shared_ptr<Refusal> refusal)
      : local_(std::move(local)),
        proxy_(local_.get_executor()),
        resolver_(local_.get_executor()),
        timer_(local_.get_executor()),
        route_(std::move(route)),
        refusal_(std::move(refusal)),
        handshake_(route_->proxy.kind == dv::profiles::ProxyKind::Http
                       ? ProxyHandshake::http(proxy_credentials(route_->proxy.username, route_->proxy.password),
                                              route_->target_host, route_->target_port)
                       : ProxyHandshake::socks5(proxy_credentials(route_->proxy.username, route_->proxy.password),
                                                route_->target_host, route_->target_port)) {}

  void start() {
    // Armed before anything else, so one limit spans the name lookup, the connect and the whole
    // handshake.
    timer_.expires_after(route_->time_limit);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return;  // cancelled: the handshake ended first
      // Set before the cancel and the close: these make the pending operation fail, and its
      // handler reaches end(), which reads the flag to tell a timeout from a real error.
      self->timed_out_ = true;
      self->resolver_.cancel();
      boost::system::error_code ignored;
      self->proxy_.close(ignored);
    });
    const std::string host = std::string(dv::text::trim_white_space(route_->proxy.host));
    const std::uint16_t port = route_->proxy.port.value_or(default_proxy_port(route_->proxy.kind));
    address_ = fmt::format("{}:{}", host, port);
    // An address needs no lookup (the resolver's own thread and a hand-over back).
    boost::system::error_code not_an_address;
    const auto address = asio::ip::make_address(host, not_an_address);
    // The address is wrapped as a result list of one entry, so both paths go on through connect().
    if (!not_an_address)
      return connect(tcp::resolver::results_type::create(tcp::endpoint(address, port), host, std::to_string(port)));
    resolver_.async_resolve(host, std::to_string(port),
                            [self = shared_from_this()](boost::system::error_code ec, tcp::resolver::results_type r) {
                              if (ec) return self->end(self->connect_failure(ec));
                              self->connect(r);
                            });
  }

 private:
  void connect(const tcp::resolver::results_type& addresses) {
    asio::async_connect(proxy_, addresses, [self = shared_from_this()](boost::system::error_code ec, const tcp::endpoint&) {
      if (ec) return self->end(self->connect_failure(ec));
      // Not possible earlier: async_connect() opens the socket itself for each address it tries.
      dv::process::set_close_on_exec(self->proxy_.native_handle());
      self->run(self->handshake_.begin());
    });
  }

  std::string connect_failure(const boost::system::error_code& ec) const {
    return fmt::format("Proxy sunucusuna ({}) bağlanılamadı: {}", address_, ec.message());
  }

  void run(ProxyHandshake::Next next) {
    if (!next) return end(std::move(next).error());
    // Kept in a member because async_write() goes on reading step_.write after this function has
    // returned, and the failure prefixes are needed later still.
    step_ = std::move(*next);
    if (step_.read == 0) return succeed();
    if (step_.write.empty()) return read();
    asio::async_write(proxy_, asio::buffer(step_.write), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      if (ec) return self->end(std::string(self->step_.write_failure) + self->io_text(ec));
      self->read();
    });
  }

  void read() {
    if (step_.to_header_end) return read_header();
    // async_read() completes once the buffer is full, so its size is what makes the read exact.
    in_.resize(step_.read);
    asio::async_read(proxy_, asio::buffer(in_), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      if (ec) return self->end(std::string(self->step_.read_failure) + self->io_text(ec));
      self->run(self->handshake_.feed(self->in_));
    });
  }

  // As much of the header as has come, never a byte past its end: a look
  // at what is there, then exactly the header's part of it is taken.
  void read_header() {
    // Waits for readiness without taking bytes, as the length of the header is not known yet.
    proxy_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return self->end(std::string(self->step_.read_failure) + self->io_text(ec));
      self->take_header();
    });
  }

  void take_header() {
    in_.resize(step_.read);
    const int fd = proxy_.native_handle();
    // MSG_PEEK leaves the bytes in the socket, and MSG_DONTWAIT keeps a false wake-up from
    // blocking the thread; in that case the wait is simply started again.
    const ssize_t n = ::recv(fd, in_.data(), in_.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return read_header();
    if (n <= 0) {
      const auto ec = n == 0 ? boost::system::error_code(asio::error::eof)
                             : boost::system::error_code(errno, boost::system::system_category());
      return end(std::string(step_.read_failure) + io_text(ec));
    }
    // The empty line may have begun in what was taken before.
    const std::string joined = header_tail_ + in_.substr(0, static_cast<std::size_t>(n));
    const auto at = joined.find("\r\n\r\n");
    // If "\r\n\r" was taken before and "\nABC" is waiting, the empty line is found at 0 and take
    // is 0 + 4 - 3 = 1: the "\n" is consumed and "ABC" stays for the engine. The tail is shorter
    // than the mark, so at least one byte is taken.
    const std::size_t take =
        at == std::string::npos ? static_cast<std::size_t>(n) : at + 4 - header_tail_.size();
    // The peek showed these bytes and no one else reads this socket, so a shorter count is treated
    // as a failure.
    const ssize_t got = ::recv(fd, in_.data(), take, MSG_DONTWAIT);
    if (got != static_cast<ssize_t>(take)) {
      const auto ec = got < 0 ? boost::system::error_code(errno, boost::system::system_category())
                              : boost::system::error_code(asio::error::eof);
      return end(std::string(step_.read_failure) + io_text(ec));
    }
    in_.resize(take);
    header_tail_ += in_;
    // Three bytes are enough, the longest beginning of a four-byte mark that can still be open.
    if (header_tail_.size() > 3) header_tail_.erase(0, header_tail_.size() - 3);
    run(handshake_.feed(in_));
  }

  std::string io_text(const boost::system::error_code& ec) const {
    return ec == asio::error::eof ? std::string("bağlantı erken kapandı") : ec.message();
  }

  void succeed() {
    // The timer's handler may run while the last read's completion is already queued. proxy_ is
    // then closed, and going on would report success for a dead connection.
    if (timed_out_) return end({});
    timer_.cancel();
    // Clears the failure of an earlier relay, so it is not reported for this connection.
    refusal_->set({});
    if (route_->on_handshake) route_->on_handshake({});
    boost::system::error_code ignored;
    // Small messages between client and server go out without waiting to be merged; a failure
    // costs speed alone and is ignored.
    local_.set_option(tcp::no_delay(true), ignored);
    proxy_.set_option(tcp::no_delay(true), ignored);
    relay_sockets(std::move(local_), std::move(proxy_));
  }

  // The engine sees its connection closed; the outcome is kept for the
  // connect that fails on it. A relay stopped by the time limit ends without a text.
  void end(const std::string& outcome) {
    timer_.cancel();
    // Stored before local_ is closed, so whoever sees the connection drop and asks for the reason
    // finds it in place. A timeout stores an empty text here and goes to on_handshake as
    // kProxyRelayTimedOut.
    refusal_->set(timed_out_ ? std::string() : outcome);
    if (route_->on_handshake) route_->on_handshake(timed_out_ ? std::string(kProxyRelayTimedOut) : outcome);
    boost::system::error_code ignored;
    proxy_.close(ignored);
    local_.close(ignored);
  }

  tcp::socket local_;
  tcp::socket proxy_;
  tcp::resolver resolver_;
  asio::steady_timer timer_;
  std::shared_ptr<const ProxyRoute> route_;
  std::shared_ptr<Refusal> refusal_;
  ProxyHandshake handshake_;
  ProxyHandshake::Step step_;
  // The target of the pending read, so it must keep its size and place until that read completes.
  std::string in_;
  std::string header_tail_;  // the last bytes of the header taken so far
  std::string address_;
  bool timed_out_ = false;
};

}  // namespace

DbResult<StartedTunnel> start_proxy_tunnel(ProxyRoute route) {
  auto listener = open_loopback_listener();
  if (!listener) {
    const auto& f = listener.error();
    return db_fail(DbError::driver(f.at_bind ? "Yerel proxy dinleyicisi açılamadı: " + f.text
                                             : "Yerel adres alınamadı: " + f.text));
  }
  const std::uint16_t port = listener->port;
  auto shared_route = std::make_shared<const ProxyRoute>(std::move(route));
  auto refusal = std::make_shared<Refusal>();
  auto loop = AcceptLoop::start(std::move(listener->acceptor), [shared_route, refusal](tcp::socket s) {
    // The temporary shared_ptr is gone after this statement; from then on the handlers begun in
    // start() own the relay.
    std::make_shared<ProxyRelay>(std::move(s), shared_route, refusal)->start();
  });
  // The closures share ownership of the loop and the refusal, so the last failure can still be
  // asked for after the tunnel has been stopped.
  return StartedTunnel{nullptr, [loop] { loop->stop(); }, port, [refusal] { return refusal->get(); }, {}};
}

}  // namespace dv::db::tunnels
