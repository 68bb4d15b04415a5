// The proxy tunnel's local end on loopback: relays that cannot reach or hear
// from their proxy close the engine's connection, and a stopped tunnel
// accepts nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "db/tunnels/proxy_tunnel.h"

namespace dv::db::tunnels {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Setting a std::promise twice throws std::future_error, so call_once lets the first report
// through and drops later ones. The test then sees the first thing the tunnel said about the
// handshake.
struct Outcome {
  std::promise<std::string> promise;
  std::once_flag once;
  void operator()(const std::string& s) {
    std::call_once(once, [&] { promise.set_value(s); });
  }
};

// Builds a SOCKS5 route by default; the HTTP test overrides the kind and the time limit. The
// callback holds its own shared_ptr, so the Outcome stays alive for as long as the tunnel keeps
// the callback, even after the test's own reference is gone.
ProxyRoute route_to(std::uint16_t proxy_port, std::shared_ptr<Outcome> outcome) {
  ProxyRoute r;
  r.proxy.kind = dv::profiles::ProxyKind::Socks5;
  r.proxy.host = " 127.0.0.1 ";
  r.proxy.port = proxy_port;
  r.target_host = "db";
  r.target_port = 3306;
  // Short enough for the silent proxy to run into it well inside the 5 s bounds of the test.
  r.time_limit = 300ms;
  r.on_handshake = [outcome](const std::string& s) { (*outcome)(s); };
  return r;
}

// Connects to the tunnel and waits for it to close the connection.
boost::system::error_code read_until_closed(std::uint16_t port) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect({asio::ip::address_v4::loopback(), port});
  char byte;
  boost::system::error_code ec;
  // Nothing is sent to the tunnel, so the read can only end by an arriving byte or by the
  // connection closing. It has no time limit of its own.
  asio::read(s, asio::buffer(&byte, 1), ec);
  return ec;
}

TEST(ProxyTunnel, RelayEndsWhenTheProxyCannotBeReachedOrStaysSilent) {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The kernel completes connections to a listening
  // socket by itself, so the relay connects and then waits for an answer.
  tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});  // accepts in the backlog, never answers
  tcp::acceptor closed(io, {asio::ip::address_v4::loopback(), 0});
  // The port has to be read while the acceptor is still open; after close() there is no endpoint
  // to ask for, and connecting to that port is refused.
  const auto closed_port = closed.local_endpoint().port();
  closed.close();
  struct Case {
    std::uint16_t proxy_port;
    std::string outcome;
  };
  const Case cases[] = {
      {silent.local_endpoint().port(), std::string(kProxyRelayTimedOut)},
      {closed_port, "Proxy sunucusuna (127.0.0.1:" + std::to_string(closed_port) + ") bağlanılamadı: Connection refused"},
  };
  for (const auto& c : cases) {
    auto outcome = std::make_shared<Outcome>();
    auto tunnel = start_proxy_tunnel(route_to(c.proxy_port, outcome));
    ASSERT_TRUE(tunnel) << tunnel.error().message();
    const auto started = std::chrono::steady_clock::now();
    // eof means an orderly close; a reset connection would give another error and fail here.
    EXPECT_EQ(read_until_closed(tunnel->local_port), asio::error::eof);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The promise may already be fulfilled by now. Its shared state keeps the value, so taking the
    // future late loses nothing.
    auto told = outcome->promise.get_future();
    ASSERT_EQ(told.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(told.get(), c.outcome);
    tunnel->stop();
  }
}

// A scripted HTTP proxy: the reply comes in PIECES (written apart), the
// database's first bytes glued to its end; the engine's side must get those
// bytes and nothing of the header.
TEST(ProxyTunnel, HttpReplyIsTakenUpToItsEndAsItArrives) {
  // The blank line that ends the header falls at a different place in each row. In the second row
  // it is spread over three writes, so the end is known only when the third piece brings "\n", and
  // the 8 bytes after it belong to the engine.
  const std::vector<std::vector<std::string>> replies = {
      {"HTTP/1.1 200 Connection established\r\n\r\ngreeting"},
      {"HTTP/1.1 200 OK\r\nVia: x\r", "\n\r", "\ngreeting"},
      {"HTTP/1.1 200 OK\r\n\r\n", "greeting"},
      {"H", "TTP/1.1 200 OK\r\n", "\r\ngreet", "ing"},
  };
  for (const auto& pieces : replies) {
    SCOPED_TRACE(pieces.front());
    asio::io_context io;
    tcp::acceptor proxy(io, {asio::ip::address_v4::loopback(), 0});
    auto outcome = std::make_shared<Outcome>();
    ProxyRoute r = route_to(proxy.local_endpoint().port(), outcome);
    r.proxy.kind = dv::profiles::ProxyKind::Http;
    // The 300 ms default would be tight for four pieces sent 30 ms apart on a slow machine.
    r.time_limit = 5s;
    auto tunnel = start_proxy_tunnel(std::move(r));
    ASSERT_TRUE(tunnel) << tunnel.error().message();
    // accept() and the reads block, so the proxy's part needs its own thread while this one plays
    // the engine.
    std::thread script([&] {
      tcp::socket s = proxy.accept();
      asio::streambuf request;
      // The reply starts only after the tunnel's whole request header has arrived.
      asio::read_until(s, request, "\r\n\r\n");
      for (const auto& piece : pieces) {
        asio::write(s, asio::buffer(piece));
        // The pause makes it likely that the tunnel receives each piece in a read of its own
        // instead of all of them joined.
        std::this_thread::sleep_for(30ms);
      }
      char byte;
      boost::system::error_code ec;
      asio::read(s, asio::buffer(&byte, 1), ec);  // until the engine's side closes
    });
    tcp::socket engine(io);
    engine.connect({asio::ip::address_v4::loopback(), tunnel->local_port});
    std::string got(8, '\0');
    boost::system::error_code ec;
    // Returns once all 8 bytes are there or an error ends it. Any header byte let through would
    // shift the text and fail the comparison.
    asio::read(engine, asio::buffer(got), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(got, "greeting");
    auto told = outcome->promise.get_future();
    ASSERT_EQ(told.wait_for(5s), std::future_status::ready);
    // An empty text is the report of a successful handshake.
    EXPECT_EQ(told.get(), "");
    // Closing comes before the join: the script thread sits in its last read until this side goes
    // away.
    engine.close();
    script.join();
    tunnel->stop();
  }
}

TEST(ProxyTunnel, StoppedTunnelRefusesNewConnections) {
  // No connection is made before stop(), so the proxy port 1 is never dialled.
  auto tunnel = start_proxy_tunnel(route_to(1, std::make_shared<Outcome>()));
  ASSERT_TRUE(tunnel);
  ASSERT_NE(tunnel->local_port, 0);
  tunnel->stop();
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  // stop() must have given up the listening port by the time it returns, since the connect follows
  // at once. The port number itself stays readable on the stopped tunnel.
  s.connect({asio::ip::address_v4::loopback(), tunnel->local_port}, ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
}

}  // namespace
}  // namespace dv::db::tunnels
