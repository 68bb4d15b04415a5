#include "db/tunnels/socket_relay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <memory>

#include <boost/asio/write.hpp>

namespace dv::db::tunnels {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::size_t kChunk = 8192;

struct Pair : std::enable_shared_from_this<Pair> {
  Pair(tcp::socket x, tcp::socket y) : sockets{std::move(x), std::move(y)} {}
  tcp::socket sockets[2];
  std::array<char, kChunk> buffers[2];
  int open_directions = 2;

  // Direction d copies sockets[d] to sockets[1 - d] through buffers[d].
  void read(int d) {
    sockets[d].async_read_some(asio::buffer(buffers[d]),
                               [self = shared_from_this(), d](boost::system::error_code ec, std::size_t n) {
                                 if (ec == asio::error::eof) return self->ended(d);
                                 if (ec) return self->fail();
                                 self->acknowledge(d);
                                 self->write(d, n);
                               });
  }
  void write(int d, std::size_t n) {
    asio::async_write(sockets[1 - d], asio::buffer(buffers[d].data(), n),
                      [self = shared_from_this(), d](boost::system::error_code ec, std::size_t) {
                        if (ec) return self->fail();
                        self->read(d);
                      });
  }
  // Acknowledges at once what came: a peer that holds small writes back
  // until its last one is acknowledged (Nagle) would otherwise wait for the
  // delayed acknowledgement, up to 40 ms, at each turn of a handshake.
  // Linux forgets the setting with the next read, so it is set every time.
  void acknowledge(int d) {
    const int one = 1;
    setsockopt(sockets[d].native_handle(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }
  void ended(int d) {
    boost::system::error_code ignored;
    sockets[1 - d].shutdown(tcp::socket::shutdown_send, ignored);
    if (--open_directions == 0) fail();
  }
  void fail() {
    boost::system::error_code ignored;
    for (auto& s : sockets) s.close(ignored);
  }
};

}  // namespace

void relay_sockets(tcp::socket a, tcp::socket b) {
  auto pair = std::make_shared<Pair>(std::move(a), std::move(b));
  pair->read(0);
  pair->read(1);
}

}  // namespace dv::db::tunnels
