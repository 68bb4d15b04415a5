// From a saved profile to the engine's connection options.
#include "profiles/session_config.h"
#include "db/profile_types.h"
#include "db/mysql/mysql_engine.h"

namespace dv::db::mysql {

namespace {

// Connecting maps the profile to options, with the TLS mode worked out separately, and hands them
// on with the profile's id. Without an ssl block, use_ssl chooses between Required and Preferred,
// so a profile that says nothing of TLS may still end up on a plain connection.
MysqlTls tls_of(const dv::profiles::SessionConfig& p) {
  // With an ssl block its mode alone decides.
  if (!p.ssl) return p.use_ssl ? MysqlTls::Required : MysqlTls::Preferred;
  switch (p.ssl->mode) {
    case dv::profiles::SslMode::Disabled: return MysqlTls::Disabled;
    case dv::profiles::SslMode::Preferred: return MysqlTls::Preferred;
    case dv::profiles::SslMode::Required: return MysqlTls::Required;
    case dv::profiles::SslMode::VerifyCa: return MysqlTls::VerifyCa;
    case dv::profiles::SslMode::VerifyFull: return MysqlTls::VerifyFull;
  }
  // Reached only by a mode value outside the enumerators; it must not fall back to plain.
  return MysqlTls::Required;
}

}  // namespace

MysqlConnectOptions mysql_connect_options(const dv::profiles::SessionConfig& p) {
  MysqlConnectOptions o;
  o.host = p.host;
  // A profile without a port gets the default of its own database type.
  o.port = p.port.value_or(default_port(p.db_type));
  o.user = p.user;
  o.password = p.password;
  o.database = p.database;
  o.tls = tls_of(p);
  // Without the block the certificate fields stay unset.
  if (p.ssl) {
    o.ca_path = p.ssl->ca_path;
    o.client_cert_path = p.ssl->client_cert_path;
    o.client_key_path = p.ssl->client_key_path;
    o.client_key_passphrase = p.ssl->client_key_passphrase;
  }
  o.timeout_s = p.timeout;
  return o;
}

DbResult<ConnectionHandle> MysqlEngine::connect(const dv::profiles::SessionConfig& profile) {
  return connect_options(mysql_connect_options(profile), profile.id);
}

}  // namespace dv::db::mysql
