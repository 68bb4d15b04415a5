// How the page and the core name one open session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::db {

enum class NetType { Tcp, NamedPipe, SshTunnel };
enum class ProxyKind { Http, Socks5 };

std::string_view net_type_text(NetType t);
std::string_view proxy_kind_text(ProxyKind k);

struct SshTunnelInfo {
  std::string jump_host;
  std::uint16_t jump_port = 0;
  std::uint16_t local_port = 0;
  bool operator==(const SshTunnelInfo&) const = default;
};

struct ProxyTunnelInfo {
  ProxyKind kind = ProxyKind::Socks5;
  std::string proxy_host;
  std::uint16_t proxy_port = 0;
  std::uint16_t local_port = 0;
  bool operator==(const ProxyTunnelInfo&) const = default;
};

struct ConnectionHandle {
  std::string session_id;
  std::uint64_t connected_at_ms = 0;
  std::optional<std::string> server_version;
  std::optional<NetType> net_type;
  std::optional<SshTunnelInfo> tunnel;
  std::optional<ProxyTunnelInfo> proxy;
  bool operator==(const ConnectionHandle&) const = default;
};

// Compact JSON, every member written, absent ones as null.
std::string write_connection_handle(const ConnectionHandle& h);

}  // namespace dv::db
