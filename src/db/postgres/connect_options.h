// What a PostgreSQL connection is opened with, taken from the profile. The
// database is set per pool: a PostgreSQL connection stays in one database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dv::db::postgres {

// PostgreSQL's sslmode values the profile's TLS mode maps to ("allow" is
// never used).
enum class PgSslMode {
  Disable,     // plain
  Prefer,      // TLS when the server accepts it; certificate not checked
  Require,     // TLS or fail; certificate not checked
  VerifyCa,    // TLS; chain checked against the CA file (or the system store)
  VerifyFull,  // as VerifyCa, and the certificate must name the dialled host
};

const char* pg_sslmode_text(PgSslMode mode);

struct PostgresConnectOptions {
  std::string host;
  std::uint16_t port = 5432;
  std::string user;
  std::optional<std::string> password;
  std::string database = "postgres";
  PgSslMode ssl_mode = PgSslMode::Prefer;
  std::optional<std::string> ca_path;
  std::optional<std::string> client_cert_path;
  std::optional<std::string> client_key_path;
  std::uint32_t timeout_s = 0;  // the profile's timeout; the pool uses at least 3 s
};

}  // namespace dv::db::postgres
