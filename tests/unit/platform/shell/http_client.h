// A small blocking HTTP and WebSocket client for the shell's transport tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace dv::test {

// What is left of a response once its connection is gone: plain copies that own their data.
struct HttpResult {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  // The lookup is exact, letter case included, so the name must be spelled as the server sent it.
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

inline HttpResult http_request(std::uint16_t port, boost::beast::http::verb method,
                               const std::string& target,
                               const std::map<std::string, std::string>& headers,
                               const std::string& body = {}, bool set_host = true) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  // 11 is Beast's way to write HTTP/1.1.
  http::request<http::string_body> req{method, target, 11};
  if (set_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Runs after the default Host is set, so a Host given by the caller replaces it.
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  // Derives Content-Length from the body, so it must follow the body's assignment.
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  HttpResult out;
  out.status = res.result_int();
  out.body = res.body();
  // If a header is repeated, the last value stays.
  for (const auto& f : res) out.headers[std::string(f.name_string())] = std::string(f.value());
  return out;
}

inline HttpResult http_post(std::uint16_t port, const std::string& target,
                            const std::map<std::string, std::string>& headers,
                            const std::string& body = "{}") {
  return http_request(port, boost::beast::http::verb::post, target, headers, body);
}

}  // namespace dv::test
