// Blocking HTTP and event-socket clients of the shell's transport, for tests
// and benchmarks. Compiled once here: Beast's templates are the costliest
// part of any file that uses them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/system/system_error.hpp>

#include "core/json/value.h"

namespace dv::test {

struct HttpResult {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

// METHOD is the request's method as written on the wire ("GET", "POST"...).
HttpResult http_request(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers, const std::string& body = {},
                        bool set_host = true);
HttpResult http_post(std::uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers,
                     const std::string& body = "{}");

// One kept-alive connection for many requests.
class HttpConnection {
 public:
  explicit HttpConnection(std::uint16_t port);
  ~HttpConnection();
  HttpResult post(const std::string& target, const std::map<std::string, std::string>& headers,
                  const std::string& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// /events with the key; reads fail after 30 s so that a missing message
// fails a test instead of hanging it.
class SocketClient {
 public:
  // Throws boost::system::system_error when the upgrade is refused.
  SocketClient(std::uint16_t port, const std::string& key, std::map<std::string, std::string> headers = {},
               std::string host = {});
  ~SocketClient();

  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);
  void send(const nlohmann::ordered_json& frame) { send_text(frame.dump()); }
  void invoke(const nlohmann::ordered_json& id, const std::string& command, const nlohmann::ordered_json& args) {
    send({{"invoke", command}, {"id", id}, {"args", args}});
  }
  // The next message of any kind; nullopt once the socket failed or closed.
  std::optional<std::string> read();
  // Whether the message read last came as text (else binary).
  bool read_text() const;
  // Whether a large message's parts are being joined (some came, not all).
  bool joining() const;
  // The next reply, skipping events; throws when the socket fails.
  nlohmann::ordered_json next_reply();
  // Ends the TCP connection under the socket (a read blocked elsewhere fails).
  void shut_down();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dv::test
