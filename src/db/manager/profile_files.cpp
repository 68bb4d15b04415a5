/*
 * Walks a profile's file paths in a fixed order, SQLite target, then TLS files, then SSH key, and
 * returns the first failure as a DbError carrying the path and the reason. A path is looked at
 * only when the engine, the TLS settings or the authentication method puts it to use, so a
 * leftover path in an unused section does not block a connect.
 */
#include "db/manager/profile_files.h"

#include <optional>
#include <string>

#include "core/text/blank.h"
#include "platform/folders/user_file.h"
#include "platform/folders/user_target.h"
#include "profiles/sqlite_file.h"

namespace dv::db {

namespace {

using dv::profiles::EngineKind;

// An absent or blank path passes, as the setting is optional. The opened file is only a probe, let
// go when the if ends.
DbResult<void> readable(const char* what, const std::optional<std::string>& path) {
  if (!path || dv::text::is_blank(*path)) return {};
  if (auto file = dv::folders::open_user_file(*path); !file)
    return db_fail(DbError::connection(std::string(what) + " (" + *path + "): " + file.error()));
  return {};
}

}  // namespace

DbResult<void> check_profile_files(const dv::profiles::SessionConfig& p) {
  if (p.db_type == EngineKind::Sqlite) {
    const std::string path = dv::profiles::sqlite_database_path(p.database);
    // SQLite keeps this database in memory, so there is no target to check.
    if (path == ":memory:") return {};
    // Opening creates a missing file, and writes an existing one.
    if (auto target = dv::folders::check_user_target(path, dv::folders::Existing::replace); !target)
      return db_fail(DbError::connection("SQLite dosyası (" + path + "): " + target.error()));
  }
  if (p.ssl && (p.db_type == EngineKind::Mysql || p.db_type == EngineKind::Postgres)) {
    if (auto r = readable("TLS CA dosyası", p.ssl->ca_path); !r) return r;
    if (auto r = readable("TLS sertifika dosyası", p.ssl->client_cert_path); !r) return r;
    if (auto r = readable("TLS anahtar dosyası", p.ssl->client_key_path); !r) return r;
  }
  if (p.net_type == dv::profiles::NetType::SshTunnel && p.ssh &&
      p.ssh->auth_method == dv::profiles::SshAuthMethod::PublicKey)
    if (p.ssh->key_path && !dv::text::is_blank(*p.ssh->key_path))
      // The tunnel's own words for a key it cannot read.
      if (auto file = dv::folders::open_user_file(*p.ssh->key_path); !file)
        return db_fail(DbError::ssh_tunnel("Anahtar okunamadı (" + *p.ssh->key_path + "): " + file.error()));
  return {};
}

}  // namespace dv::db
