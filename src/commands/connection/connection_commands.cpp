#include "commands/connection/connection_commands.h"

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/records_json.h"
#include "db/sqlite/file_path.h"
#include "profiles/session_config.h"

namespace dv::commands {

namespace {

using dv::db::ConnectionHandle;
using dv::db::DbManager;
using dv::db::DbResult;
using dv::db::OptText;
using dv::shell::InvokeRequest;

// The page's "Dosya aç" asks for a file that is there; connect alone creates a
// missing SQLite file, as "Yeni SQLite veritabanı" wants.
DbResult<ConnectionHandle> connect(DbManager& m, const dv::profiles::SessionConfig& profile,
                                   std::optional<bool> existing_file) {
  if (existing_file.value_or(false)) {
    auto there = dv::db::sqlite::require_existing_sqlite_file(profile);
    if (!there) return dv::db::db_fail(there.error());
  }
  return m.connect(profile);
}

dv::Expected<ConnectionHandle> reconnect(DbManager& m, const std::string& session_id) {
  auto fresh = m.reconnect(session_id);
  if (!fresh) return dv::unexpected("Yeniden bağlanma başarısız: " + fresh.error().message());
  return std::move(*fresh);
}

// A live session answers its handle; a dropped one is opened again unless
// the page said not to.
dv::Expected<ConnectionHandle> ping(DbManager& m, ConnectionHandle handle, std::optional<bool> auto_reconnect) {
  if (m.ping(handle)) return handle;
  if (!auto_reconnect.value_or(true)) return dv::unexpected(std::string("Bağlantı koptu"));
  return reconnect(m, handle.session_id);
}

// The engine writes the reply text as the rows arrive where it can.
DbResult<JsonText> run_query(DbManager& m, const ConnectionHandle& handle, const std::string& sql,
                             const OptText& database) {
  return as_json_text(m.run_query_json(handle, sql, database));
}

DbResult<JsonText> execute(DbManager& m, const ConnectionHandle& handle, const std::string& sql,
                           const OptText& database) {
  auto result = m.execute(handle, sql, database);
  if (!result) return dv::db::db_fail(std::move(result).error());
  return JsonText{dv::db::exec_result_to_json(*result)};
}

}  // namespace

void handle_connect(InvokeRequest&& req) { bind<connect, "session", "existingFile">(std::move(req)); }
void handle_disconnect(InvokeRequest&& req) { bind<&DbManager::disconnect, "handle">(std::move(req)); }
void handle_is_alive(InvokeRequest&& req) { bind<&DbManager::ping, "handle">(std::move(req)); }
void handle_ping(InvokeRequest&& req) { bind<ping, "handle", "autoReconnect">(std::move(req)); }
void handle_reconnect(InvokeRequest&& req) { bind<reconnect, "sessionId">(std::move(req)); }
void handle_run_query(InvokeRequest&& req) { bind<run_query, "handle", "sql", "database">(std::move(req)); }
void handle_execute(InvokeRequest&& req) { bind<execute, "handle", "sql", "database">(std::move(req)); }

}  // namespace dv::commands
