// Connect, ping and disconnect of SQL Server sessions.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/text/blank.h"
#include "db/mssql/mssql_cells.h"
#include "db/mssql/mssql_engine.h"
#include "db/session_id.h"

namespace dv::db::mssql {

using dv::profiles::NetType;
using dv::profiles::SslMode;

namespace {

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string address_text(const dv::profiles::SessionConfig& p) {
  return fmt::format("{}:{}", dv::text::trim(p.host),
                     p.port.value_or(dv::profiles::default_port(p.db_type)));
}

}  // namespace

std::string mssql_pipe_path(const std::string& host) {
  const std::string h(dv::text::trim(host));
  if (h.rfind("\\\\", 0) == 0) return h;
  const std::string l = lower_ascii(h);
  if (l.empty() || l == "." || l == "localhost") return "\\\\.\\pipe\\sql\\query";
  return "\\\\.\\pipe\\MSSQL$" + h + "\\sql\\query";
}

DbResult<MssqlSettings> mssql_settings(const dv::profiles::SessionConfig& p) {
  MssqlSettings s;
  s.host = std::string(dv::text::trim(p.host));
  s.port = p.port.value_or(dv::profiles::default_port(p.db_type));
  if (p.database && !dv::text::is_blank(*p.database)) s.database = std::string(dv::text::trim(*p.database));
  s.user = p.user;
  s.password = p.password.value_or("");
  s.login_seconds = static_cast<int>(std::max<std::uint32_t>(p.timeout, 3));
  const SslMode mode = p.ssl ? p.ssl->mode : (p.use_ssl ? SslMode::Required : SslMode::Disabled);
  // FreeTDS's "request" asks for the login's encryption only and goes on in
  // clear when the server has none: "preferred" asks for ENCRYPT_ON and
  // fails without it, which FreeTDS's "require" does. "required" goes the
  // same way: TDS 7 through FreeTDS never sends ENCRYPT_REQ, and the server
  // answers ENCRYPT_ON alike.
  switch (mode) {
    case SslMode::Disabled: s.encryption = "off"; break;
    case SslMode::Preferred:
    case SslMode::Required: s.encryption = "require"; break;
    case SslMode::VerifyCa:
    case SslMode::VerifyFull:
      s.encryption = "require";
      s.verify_certificate = true;
      break;
  }
  // The host goes into the client's configuration text: a character that
  // could start another setting there is refused.
  const bool plain_host = std::all_of(s.host.begin(), s.host.end(), [](unsigned char ch) {
    return std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_' || ch == ':' || ch == '%';
  });
  if (!plain_host) return db_fail(DbError::connection(address_text(p) + ": geçersiz sunucu adı"));
  return s;
}

DbResult<std::shared_ptr<MssqlClient>> MssqlEngine::mssql_client_for_session(const std::string& session_id) const {
  auto c = clients_.get(session_id);
  if (!c) return db_fail(DbError::session_not_found(session_id));
  return *c;
}

DbResult<ConnectionHandle> MssqlEngine::connect(const dv::profiles::SessionConfig& profile) {
  const std::string address = address_text(profile);
  if (profile.net_type == NetType::SshTunnel)
    return db_fail(DbError::connection(address + ": SSH tüneli henüz desteklenmiyor (Faz 12)"));
  if (profile.net_type == NetType::NamedPipe)
    return db_fail(DbError::connection(fmt::format("{}: named pipe açılamadı ({}): named pipe bu platformda yok", address,
                                                   mssql_pipe_path(profile.host))));
  auto settings = mssql_settings(profile);
  if (!settings) return db_fail(settings.error());
  auto client = MssqlClient::open(*settings, address);
  if (!client) return db_fail(client.error());

  ConnectionHandle h;
  {
    std::lock_guard lock((*client)->mutex());
    auto rows = (*client)->batch("SELECT @@VERSION", [&](DbProc* proc, int) -> DbResult<void> {
      if (h.server_version) return {};
      auto cell = mssql_row_first_text(proc);
      if (cell) h.server_version = std::move(*cell);
      return {};
    });
    if (!rows) h.server_version.reset();
  }
  h.session_id = session_id_for(profile.id);
  clients_.put(h.session_id, std::move(*client));
  h.connected_at_ms = now_unix_ms();
  return h;
}

DbResult<void> MssqlEngine::disconnect(const ConnectionHandle& h) {
  // A request still running is stopped at the server; the connection
  // closes once its last holder lets it go.
  if (auto client = clients_.take(h.session_id); client && *client) (void)(*client)->cancel();
  return {};
}

bool MssqlEngine::ping(const ConnectionHandle& h) {
  auto client = clients_.get(h.session_id);
  if (!client) return false;
  std::lock_guard lock((*client)->mutex());
  return (*client)->batch("SELECT 1").has_value();
}

}  // namespace dv::db::mssql
