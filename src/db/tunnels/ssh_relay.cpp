// A relay's socket side, on the event loop: it hands the owner what the
// local client sent and writes back what the owner read from the channel.
#include <atomic>

#include <boost/asio/write.hpp>

#include "db/tunnels/ssh_owner.h"

namespace dv::db::tunnels {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::atomic<std::uint64_t> down_bytes{0}, down_handovers{0};

}  // namespace

SshDownCounts ssh_down_counts() { return {down_bytes, down_handovers}; }

void SshClient::relay(const std::shared_ptr<SshClient>& client, tcp::socket socket, const std::string& target_host,
                      std::uint16_t target_port) {
  // Must be owned by a shared_ptr before start() runs, since start() calls shared_from_this(). No
  // one here keeps the relay: from now on the messages and the pending handlers hold it.
  std::make_shared<SshRelay>(std::move(socket), client, target_host, target_port)->start();
}

void SshRelay::start() {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  client->owner_->send(SshOwner::Msg::Open, shared_from_this());
}

void SshRelay::opened(bool ok) {
  if (!ok) return closed();
  read_up();
}

void SshRelay::read_up() {
  // One read at a time: the handler hands over N bytes still lying in `up` and starts no further
  // read, which would overwrite them.
  socket.async_read_some(asio::buffer(up), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
    if (!ec) return self->client->owner_->send(SshOwner::Msg::Up, self, n);
    if (ec == asio::error::eof) return self->client->owner_->send(SshOwner::Msg::UpEof, self);
    self->fail();
  });
}

void SshRelay::write_down(std::size_t n) {
  down_bytes += n;
  ++down_handovers;
  // async_write does not copy, so `down` must stay unchanged until DownDone is sent; SELF keeps
  // the buffer alive meanwhile.
  asio::async_write(socket, asio::buffer(down.data(), n), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
    if (ec) return self->fail();
    self->client->owner_->send(SshOwner::Msg::DownDone, self);
  });
}

void SshRelay::down_ended() {
  boost::system::error_code ignored;
  // Ends the sending side only, so the local client sees the end of the data but can still send.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void SshRelay::closed() {
  boost::system::error_code ignored;
  socket.close(ignored);
}

void SshRelay::fail() {
  // Closing the socket makes a pending read or write end with an error and land here too; the
  // closed socket then stops a second Close message.
  if (!socket.is_open()) return;
  closed();
  client->owner_->send(SshOwner::Msg::Close, shared_from_this());
}

}  // namespace dv::db::tunnels
