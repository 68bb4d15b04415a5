// A small blocking client of the event socket for the transport tests: it
// opens /events with the key and exchanges JSON frames.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <map>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/shell/invoke.h"
#include "platform/shell/invoke_key.h"

namespace dv::test {

class SocketClient {
 public:
  // Throws boost::system::system_error when the upgrade is refused.
  SocketClient(std::uint16_t port, const std::string& key, std::map<std::string, std::string> headers = {},
               std::string host = {})
      : ws_(io_) {
    namespace websocket = boost::beast::websocket;
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& r) {
      for (const auto& [k, v] : headers) r.set(k, v);
    }));
    ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // A reply that never comes fails the test instead of hanging it.
    timeval limit{30, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ws_.handshake(host.empty() ? "127.0.0.1:" + std::to_string(port) : host,
                  "/events?key=" + dv::shell::percent_encode(key));
  }

  void send_text(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes));
  }
  void send(const dv::shell::Json& frame) { send_text(frame.dump()); }
  void invoke(const dv::shell::Json& id, const std::string& command, const dv::shell::Json& args) {
    send({{"invoke", command}, {"id", id}, {"args", args}});
  }

  // The next message, skipping events.
  dv::shell::Json next_reply() {
    for (;;) {
      boost::beast::flat_buffer buffer;
      ws_.read(buffer);
      auto m = dv::shell::Json::parse(boost::beast::buffers_to_string(buffer.data()));
      if (m.contains("reply")) return m;
    }
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
};

}  // namespace dv::test
