// A saved connection profile and the records nested in it, with their one
// JSON form (command arguments, sessions.json, replies).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/expected.h"
#include "core/json/instantiate.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "profiles/engine_kind.h"

namespace dv::profiles {

// Taking a Tag of the enum makes this namespace an associated one, so an unqualified json_enum
// call can find the overload. The auto return type means the body must be seen before a use, so
// these tables stay in the header. The texts repeat engine_kind_text and change together with it.
constexpr auto json_enum(dv::json::Tag<EngineKind>) {
  return dv::json::enumeration<EngineKind>("EngineKind", {{"mysql", EngineKind::Mysql},
                                                          {"mssql", EngineKind::Mssql},
                                                          {"postgres", EngineKind::Postgres},
                                                          {"sqlite", EngineKind::Sqlite},
                                                          {"interbase", EngineKind::Interbase}});
}



enum class NetType { Tcp, NamedPipe, SshTunnel };
enum class SslMode { Disabled, Preferred, Required, VerifyCa, VerifyFull };
enum class SshAuthMethod { Password, PublicKey };
enum class ProxyKind { Http, Socks5 };

constexpr auto json_enum(dv::json::Tag<NetType>) {
  return dv::json::enumeration<NetType>(
      "NetType", {{"tcp", NetType::Tcp}, {"namedpipe", NetType::NamedPipe}, {"sshtunnel", NetType::SshTunnel}});
}
// The texts have no separators: VerifyCa is "verifyca", not "verify-ca". Saved files hold them, so
// renaming one makes older profiles unreadable.
constexpr auto json_enum(dv::json::Tag<SslMode>) {
  return dv::json::enumeration<SslMode>("SslMode", {{"disabled", SslMode::Disabled},
                                                    {"preferred", SslMode::Preferred},
                                                    {"required", SslMode::Required},
                                                    {"verifyca", SslMode::VerifyCa},
                                                    {"verifyfull", SslMode::VerifyFull}});
}
constexpr auto json_enum(dv::json::Tag<SshAuthMethod>) {
  return dv::json::enumeration<SshAuthMethod>(
      "SshAuthMethod", {{"password", SshAuthMethod::Password}, {"publickey", SshAuthMethod::PublicKey}});
}
constexpr auto json_enum(dv::json::Tag<ProxyKind>) {
  return dv::json::enumeration<ProxyKind>("ProxyKind", {{"http", ProxyKind::Http}, {"socks5", ProxyKind::Socks5}});
}

// Members hold what a missing member reads as.
struct SslConfig {
  SslMode mode = SslMode::Disabled;
  std::optional<std::string> ca_path;
  std::optional<std::string> client_cert_path;
  std::optional<std::string> client_key_path;
  // Each member marked secret must also be visited by for_each_secret in session_store.cpp; one
  // left out there would reach sessions.json in plain text.
  std::optional<std::string> client_key_passphrase;  // secret
  bool operator==(const SslConfig&) const = default;
};

struct SshConfig {
  std::string host;
  // Not optional, so a profile read without it is written back with an explicit 22, unlike the
  // session's own port, which stays absent.
  std::uint16_t port = 22;
  std::string user;
  SshAuthMethod auth_method = SshAuthMethod::Password;  // required in JSON
  std::optional<std::string> password;                  // secret
  std::optional<std::string> key_path;
  std::optional<std::string> key_passphrase;  // secret
  bool operator==(const SshConfig&) const = default;
};

struct ProxyConfig {
  ProxyKind kind = ProxyKind::Http;
  std::string host;
  // Absent stays distinct from a number; no default is filled in here, whichever kind is chosen.
  std::optional<std::uint16_t> port;
  std::optional<std::string> username;
  std::optional<std::string> password;  // secret
  bool operator==(const ProxyConfig&) const = default;
};

struct SessionConfig {
  // Blank marks a new profile: save_session then draws an id. A filled one replaces the first
  // saved profile with the same id, or is appended under that id when there is none.
  std::string id;
  std::string name;                      // required in JSON
  EngineKind db_type = EngineKind::Mysql;  // required in JSON
  NetType net_type = NetType::Tcp;
  std::string host;
  // Absent: the engine kind's default port, supplied when connecting.
  std::optional<std::uint16_t> port;
  std::string user;
  std::optional<std::string> database;
  // Absent and empty are different values: an empty password is present, so it is protected on
  // saving like a longer one.
  std::optional<std::string> password;  // secret
  std::uint32_t timeout = 30;
  bool use_ssl = false;
  // Kept apart from use_ssl: the field table ties neither to the other, so a profile can hold
  // certificate paths while use_ssl is false. The same goes for ssh and net_type.
  std::optional<SslConfig> ssl;
  std::optional<SshConfig> ssh;
  std::optional<ProxyConfig> proxy;
  std::optional<std::string> group;
  std::optional<std::string> comment;
  // Compares nested blocks and secrets too, and an absent port differs from an explicit 3306 even
  // on MySQL.
  bool operator==(const SessionConfig&) const = default;
};

// Default lets a non-optional member be missing and keep its initializer. The optional members
// need no such mark, since missing reads as empty.
constexpr auto json_record(dv::json::Tag<SslConfig>) {
  using dv::json::Default;
  using dv::json::field;
  return dv::json::record<SslConfig>("SslConfig", field("mode", &SslConfig::mode, Default),
                                     field("ca_path", &SslConfig::ca_path),
                                     field("client_cert_path", &SslConfig::client_cert_path),
                                     field("client_key_path", &SslConfig::client_key_path),
                                     field("client_key_passphrase", &SslConfig::client_key_passphrase));
}

// auth_method has neither Default nor an optional type, so an ssh block of {} is refused although
// host, port and user may be left out.
constexpr auto json_record(dv::json::Tag<SshConfig>) {
  using dv::json::Default;
  using dv::json::field;
  return dv::json::record<SshConfig>(
      "SshConfig", field("host", &SshConfig::host, Default), field("port", &SshConfig::port, Default),
      field("user", &SshConfig::user, Default), field("auth_method", &SshConfig::auth_method),
      field("password", &SshConfig::password), field("key_path", &SshConfig::key_path),
      field("key_passphrase", &SshConfig::key_passphrase));
}

// With no required member, a proxy block of {} reads as an Http proxy with an empty host; it is
// still present, unlike null.
constexpr auto json_record(dv::json::Tag<ProxyConfig>) {
  using dv::json::Default;
  using dv::json::field;
  return dv::json::record<ProxyConfig>("ProxyConfig", field("kind", &ProxyConfig::kind, Default),
                                       field("host", &ProxyConfig::host, Default), field("port", &ProxyConfig::port),
                                       field("username", &ProxyConfig::username),
                                       field("password", &ProxyConfig::password));
}

// For example, {"name": "a", "db_type": "sqlite"} is a complete profile: id, host and user are
// empty, net_type is Tcp, timeout is 30 and use_ssl is false. Dropping either of those two members
// makes the read fail. The order of the fields is the order in the written file, and a new struct
// member is neither read nor written until it is listed here.
constexpr auto json_record(dv::json::Tag<SessionConfig>) {
  using dv::json::Default;
  using dv::json::field;
  using S = SessionConfig;
  return dv::json::record<S>(
      "SessionConfig", field("id", &S::id, Default), field("name", &S::name), field("db_type", &S::db_type),
      field("net_type", &S::net_type, Default), field("host", &S::host, Default), field("port", &S::port),
      field("user", &S::user, Default), field("database", &S::database), field("password", &S::password),
      field("timeout", &S::timeout, Default), field("use_ssl", &S::use_ssl, Default), field("ssl", &S::ssl),
      field("ssh", &S::ssh), field("proxy", &S::proxy), field("group", &S::group), field("comment", &S::comment));
}

// The `session` argument of connect and save_session.
dv::Expected<SessionConfig> read_session_config(const dv::json::Json& value);
// Every member present, in declared order, absent ones as null.
dv::json::Json write_session_config(const SessionConfig& profile);

}  // namespace dv::profiles

// Names the same type as DV_JSON_INSTANTIATE in session_config.cpp; the two change together.
DV_JSON_EXTERN(dv::profiles::SessionConfig);
