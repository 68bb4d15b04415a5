// How the page and the core name one open session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"
#include "db/profile_types.h"

namespace dv::db {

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

// Compact JSON from the record declaration below: every member written,
// absent ones as null, bytes that are not UTF-8 replaced.
std::string write_connection_handle(const ConnectionHandle& h);

// Reading from the page, on the one JSON record reader: keys exact, unknown
// members skipped, repeated ones refused, also as an array in field order.
dv::Expected<ConnectionHandle> read_connection_handle(const nlohmann::ordered_json& value);

constexpr auto json_record(dv::json::Tag<SshTunnelInfo>) {
  using dv::json::field;
  return dv::json::record<SshTunnelInfo>("SshTunnelInfo", field("jump_host", &SshTunnelInfo::jump_host),
                                         field("jump_port", &SshTunnelInfo::jump_port),
                                         field("local_port", &SshTunnelInfo::local_port));
}

constexpr auto json_record(dv::json::Tag<ProxyTunnelInfo>) {
  using dv::json::field;
  return dv::json::record<ProxyTunnelInfo>(
      "ProxyTunnelInfo", field("kind", &ProxyTunnelInfo::kind), field("proxy_host", &ProxyTunnelInfo::proxy_host),
      field("proxy_port", &ProxyTunnelInfo::proxy_port), field("local_port", &ProxyTunnelInfo::local_port));
}

constexpr auto json_record(dv::json::Tag<ConnectionHandle>) {
  using dv::json::field;
  return dv::json::record<ConnectionHandle>(
      "ConnectionHandle", field("session_id", &ConnectionHandle::session_id),
      field("connected_at_ms", &ConnectionHandle::connected_at_ms),
      field("server_version", &ConnectionHandle::server_version), field("net_type", &ConnectionHandle::net_type),
      field("tunnel", &ConnectionHandle::tunnel), field("proxy", &ConnectionHandle::proxy));
}

}  // namespace dv::db

DV_JSON_EXTERN(dv::db::ConnectionHandle);
