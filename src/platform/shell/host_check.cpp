/*
 * Decides by text alone, with no name lookup, whether a Host or Origin value names the loopback:
 * the value is split into name and port, and the name compared with three accepted spellings.
 */
#include "platform/shell/host_check.h"

#include <string>

#include "core/text/ascii.h"

namespace dv::shell {
namespace {

bool is_port(std::string_view s) {
  // At most five digits, so v peaks at 99999 and cannot overflow.
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  return v <= 65535;
}

// Splits "name[:port]"; false when the port part is malformed.
bool split_host(std::string_view host, std::string_view& name, std::string_view& port) {
  port = {};
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // The brackets stay in the name: "[::1]:80" gives "[::1]" and "80".
    name = host.substr(0, close + 1);
    auto rest = host.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return is_port(port);
  }
  auto colon = host.find(':');
  if (colon == std::string_view::npos) {
    name = host;
    return true;
  }
  // "localhost:" fails on its empty port, and a bare "::1" on the port ":1".
  name = host.substr(0, colon);
  port = host.substr(colon + 1);
  return is_port(port);
}

bool is_loopback_name(std::string_view name) {
  return name == "127.0.0.1" || dv::text::ascii_iequals(name, "localhost") || name == "[::1]";
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string_view name, port;
  if (!split_host(host, name, port)) return false;
  return is_loopback_name(name);
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) != scheme) return false;
  std::string_view name, p;
  if (!split_host(origin.substr(scheme.size()), name, p)) return false;
  // Compared as text: an origin without a port leaves p empty and is refused, even for port 80.
  return is_loopback_name(name) && p == std::to_string(port);
}

}  // namespace dv::shell
