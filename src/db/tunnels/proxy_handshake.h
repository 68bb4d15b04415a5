// The client side of the SOCKS5 and HTTP CONNECT handshakes, without any I/O:
// the relay writes what a step asks, reads the bytes it names and feeds them
// back, so every reply a proxy can give is checked the same way whether it
// came from a socket or from a test's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "profiles/session_config.h"

namespace dv::db::tunnels {

struct ProxyCredentials {
  std::string username;
  std::string password;
};

// Credentials are in use when the user name is present and not empty; an
// absent password counts as empty.
std::optional<ProxyCredentials> proxy_credentials(const std::optional<std::string>& username,
                                                  const std::optional<std::string>& password);

class ProxyHandshake {
 public:
  // One exchange: write `write` (may be empty), then read exactly `read`
  // bytes (0: the handshake has succeeded); with `to_header_end`, at most
  // `read`, ending with the first empty line (CR LF CR LF, counted with what
  // was fed before), as it arrives: what follows the header is the engine's.
  // The texts are the prefixes of a failed write or read; the system's
  // description follows them.
  struct Step {
    std::string write;
    std::string_view write_failure;
    std::size_t read = 0;
    std::string_view read_failure;
    bool to_header_end = false;
  };
  using Next = dv::Expected<Step, std::string>;

  static ProxyHandshake socks5(std::optional<ProxyCredentials> credentials, std::string target_host,
                               std::uint16_t target_port);
  static ProxyHandshake http(std::optional<ProxyCredentials> credentials, std::string target_host,
                             std::uint16_t target_port);

  // The first step; a target or credential that cannot be sent fails here,
  // before anything goes out.
  Next begin();
  // The bytes the last step asked for.
  Next feed(std::string_view bytes);

 private:
  enum class Stage { Start, Socks5Method, Socks5Auth, Socks5ReplyHeader, Socks5DomainLength, Socks5Address, HttpReply };
  ProxyHandshake(dv::profiles::ProxyKind kind, std::optional<ProxyCredentials> credentials, std::string target_host,
                 std::uint16_t target_port);
  Next socks5_connect_request();

  dv::profiles::ProxyKind kind_;
  std::optional<ProxyCredentials> credentials_;
  std::string host_;
  std::uint16_t port_;
  Stage stage_ = Stage::Start;
  std::string reply_;  // the HTTP reply collected so far
};

// Upper bound of the HTTP reply's header block.
inline constexpr std::size_t kHttpReplyLimit = 8192;

// The reason of a SOCKS5 reply code.
std::string_view socks5_reply_reason(std::uint8_t code);

}  // namespace dv::db::tunnels
