#include "shell_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/shell/invoke_key.h"

namespace dv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

http::request<http::string_body> make_request(std::uint16_t port, const std::string& method, const std::string& target,
                                              const std::map<std::string, std::string>& headers,
                                              const std::string& body, bool set_host) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  // Set before the caller's headers, so a Host among them replaces this one. With set_host false
  // and none given, the request goes out without a Host.
  if (set_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  // Has to follow the body, since Content-Length is worked out from it.
  req.prepare_payload();
  return req;
}

// The sanitizers check the whole of each buffer given to send(), however
// little of it the socket takes: a 64 MiB body written in one piece cost its
// size again for every send (minutes). The body goes a megabyte at a time.
void write_request(tcp::socket& socket, http::request<http::string_body>& req) {
  http::request_serializer<http::string_body> serializer(req);
  serializer.limit(1u << 20);
  http::write(socket, serializer);
}

// Moves the body out of res, which is not to be read afterwards. Header names keep the server's
// spelling, so lookups in the map are case-sensitive, and of a repeated header the last value
// stays.
HttpResult result_of(http::response<http::string_body>& res) {
  HttpResult out;
  out.status = res.result_int();
  out.body = std::move(res.body());
  for (const auto& f : res) out.headers[std::string(f.name_string())] = std::string(f.value());
  return out;
}

}  // namespace

HttpResult http_request(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers, const std::string& body, bool set_host) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  auto req = make_request(port, method, target, headers, body, set_host);
  write_request(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A HEAD response announces a body that never comes.
  parser.skip(method == "HEAD");
  http::read(socket, buffer, parser);
  auto res = parser.release();
  return result_of(res);
}

HttpResult http_post(std::uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers,
                     const std::string& body) {
  return http_request(port, "POST", target, headers, body);
}

struct HttpConnection::Impl {
  asio::io_context io;
  // Declared after io, which it is built on, so that it is also destroyed first.
  tcp::socket socket{io};
  // Kept between posts because a read may take in bytes beyond the response it returns, and those
  // belong to the next one.
  beast::flat_buffer buffer;
  std::uint16_t port = 0;
};

HttpConnection::HttpConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->socket.connect({asio::ip::make_address("127.0.0.1"), port});
}

// Defined here because unique_ptr needs the complete Impl to delete it.
HttpConnection::~HttpConnection() = default;

HttpResult HttpConnection::post(const std::string& target, const std::map<std::string, std::string>& headers,
                                const std::string& body) {
  auto req = make_request(impl_->port, "POST", target, headers, body, true);
  req.keep_alive(true);
  write_request(impl_->socket, req);
  http::response<http::string_body> res;
  http::read(impl_->socket, impl_->buffer, res);
  return result_of(res);
}

struct SocketClient::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  bool text = true;  // the last message read came as text
  // Keyed by part number, so parts of several messages may interleave. An entry lives from a
  // message's first part to its last, which is what joining() tests.
  std::map<std::uint64_t, std::string> parts;  // large messages being joined
};

SocketClient::SocketClient(std::uint16_t port, const std::string& key, std::map<std::string, std::string> headers,
                           std::string host)
    : impl_(std::make_unique<Impl>()) {
  auto& ws = impl_->ws;
  // Must be set before the handshake, as it runs on the upgrade request while that is built.
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& r) {
    for (const auto& [k, v] : headers) r.set(k, v);
  }));
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  timeval limit{30, 0};
  ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // A given host changes only the Host header; the connection above still goes to 127.0.0.1.
  ws.handshake(host.empty() ? "127.0.0.1:" + std::to_string(port) : host,
               "/events?key=" + dv::shell::percent_encode(key));
}

SocketClient::~SocketClient() = default;

void SocketClient::send_text(const std::string& text) {
  // The kind stays set on the stream from one write to the next, so each send sets its own.
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text));
}

void SocketClient::send_binary(const std::string& bytes) {
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(bytes));
}

std::optional<std::string> SocketClient::read() {
  for (;;) {
    // Read as an asynchronous step run for 30 s at most: a blocking read on
    // Asio's socket waits on past SO_RCVTIMEO, so a lost message hung a test.
    beast::flat_buffer buffer;
    // Stays empty until the handler runs, which tells a timeout from a read that ended, with or
    // without an error.
    std::optional<boost::system::error_code> result;
    impl_->ws.async_read(buffer, [&](boost::system::error_code ec, std::size_t) { result = ec; });
    // The context is left stopped once it runs out of work; without the restart the next run would
    // return at once and look like a timeout. The 30 s start anew for each message or part.
    impl_->io.restart();
    impl_->io.run_for(std::chrono::seconds(30));
    if (!result) {
      boost::system::error_code ignored;
      impl_->ws.next_layer().close(ignored);  // the read ends, aborted; so does the socket
      impl_->io.restart();
      // Runs the aborted handler now, while the buffer and result it refers to still exist.
      impl_->io.run();
      return std::nullopt;
    }
    if (*result) return std::nullopt;
    std::string message = beast::buffers_to_string(buffer.data());
    impl_->text = impl_->ws.got_text();
    // A large message comes in parts, other messages between them; the
    // parts are joined into the message they are.
    const auto line = message.find('\n');
    // Only a binary message that starts with the part header and has a line end counts as a part;
    // others are returned as they came.
    if (impl_->text || message.rfind("{\"part\":", 0) != 0 || line == std::string::npos) return message;
    const auto head = nlohmann::ordered_json::parse(message.substr(0, line));
    const auto part = head["part"].get<std::uint64_t>();
    // Everything after the first newline is content, further newlines included. {"part":3} with
    // "abc", then {"part":3,"end":true} with "de", gives "abcde".
    impl_->parts[part].append(message, line + 1);
    if (!head.value("end", false)) continue;
    // Parts travel as binary, so the last part's header decides the kind of the whole: text unless
    // it says binary.
    impl_->text = !head.value("binary", false);
    std::string whole = std::move(impl_->parts[part]);
    impl_->parts.erase(part);
    return whole;
  }
}

bool SocketClient::read_text() const { return impl_->text; }

bool SocketClient::joining() const { return !impl_->parts.empty(); }

// Messages without "reply" are dropped, not queued, so events that come before a reply cannot be
// read later. A message that is not JSON makes the parse throw.
nlohmann::ordered_json SocketClient::next_reply() {
  for (;;) {
    auto text = read();
    if (!text) throw std::runtime_error("the event socket ended before a reply");
    auto m = nlohmann::ordered_json::parse(*text);
    if (m.contains("reply")) return m;
  }
}

void SocketClient::shut_down() {
  // Errors are dropped, so a call on a socket already closed does no harm. No websocket close
  // frame is sent.
  boost::system::error_code ignored;
  impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace dv::test
