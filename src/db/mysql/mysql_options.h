// What a MySQL/MariaDB connection is opened with, taken from the profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dv::db::mysql {

// How TLS is negotiated and what of the server certificate is checked.
enum class MysqlTls {
  Disabled,   // plain
  Preferred,  // TLS when offered; certificate not checked
  Required,   // TLS or fail; certificate not checked
  VerifyCa,   // TLS; chain checked against the CA file (or the system store)
  VerifyFull, // as VerifyCa, and the certificate must name the dialled host
};

struct MysqlConnectOptions {
  std::string host;
  std::uint16_t port = 3306;
  std::string user;
  std::optional<std::string> password;
  std::optional<std::string> database;
  MysqlTls tls = MysqlTls::Preferred;
  std::optional<std::string> ca_path;
  std::optional<std::string> client_cert_path;
  std::optional<std::string> client_key_path;
  std::optional<std::string> client_key_passphrase;
  std::uint32_t timeout_s = 0;  // the profile's timeout; the pool uses at least 3 s
};

}  // namespace dv::db::mysql
