// From a saved profile to the engine's connection options.
#include "core/text/blank.h"
#include "db/postgres/postgres_engine.h"
#include "db/profile_types.h"
#include "profiles/session_config.h"

namespace dv::db::postgres {

namespace {

// Without an ssl block, a false use_ssl still gives Prefer, which tries TLS first; Disable can
// come only from the block.
PgSslMode ssl_mode_of(const dv::profiles::SessionConfig& p) {
  // With an ssl block its mode alone decides.
  if (!p.ssl) return p.use_ssl ? PgSslMode::Require : PgSslMode::Prefer;
  switch (p.ssl->mode) {
    case dv::profiles::SslMode::Disabled: return PgSslMode::Disable;
    case dv::profiles::SslMode::Preferred: return PgSslMode::Prefer;
    case dv::profiles::SslMode::Required: return PgSslMode::Require;
    case dv::profiles::SslMode::VerifyCa: return PgSslMode::VerifyCa;
    case dv::profiles::SslMode::VerifyFull: return PgSslMode::VerifyFull;
  }
  // Reached when mode matches no case above; TLS is then demanded, not left to the server's
  // choice.
  return PgSslMode::Require;
}

}  // namespace

PostgresConnectOptions postgres_connect_options(const dv::profiles::SessionConfig& p) {
  PostgresConnectOptions o;
  o.host = p.host;
  // The db_type decides the fallback, so the struct's own default port is overwritten either way.
  o.port = p.port.value_or(default_port(p.db_type));
  o.user = p.user;
  o.password = p.password;
  // The untrimmed name when it is not blank.
  o.database = p.database && !dv::text::is_blank(*p.database) ? *p.database : std::string("postgres");
  o.ssl_mode = ssl_mode_of(p);
  // The verify modes come only from an ssl block, so a profile without one never needs the CA path
  // that stays unset here.
  if (p.ssl) {
    o.ca_path = p.ssl->ca_path;
    o.client_cert_path = p.ssl->client_cert_path;
    o.client_key_path = p.ssl->client_key_path;
  }
  o.timeout_s = p.timeout;
  return o;
}

DbResult<ConnectionHandle> PostgresEngine::connect(const dv::profiles::SessionConfig& profile) {
  return connect_options(postgres_connect_options(profile), profile.id);
}

}  // namespace dv::db::postgres
