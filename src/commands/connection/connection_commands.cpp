#include "commands/connection/connection_commands.h"

#include "commands/support/command_args.h"
#include "profiles/session_config.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/records_json.h"

namespace dv::commands {

namespace {

using dv::commands::read_command_arg;
using dv::db::ConnectionHandle;
using dv::db::DbManager;
using dv::shell::InvokeRequest;

// The one manager. A request without it is refused here rather than
// crashing the worker: null means the reply is already settled.
std::shared_ptr<DbManager> manager_of(InvokeRequest& req) {
  std::shared_ptr<DbManager> m = req.app ? req.app->state_of<DbManager>() : nullptr;
  if (!m) req.reply.reject("Veritabanı oturum yöneticisi bulunamadı");
  return m;
}

// Decodes one argument; on failure the request is refused and false returned.
template <class T>
bool arg(InvokeRequest& req, std::string_view command, std::string_view key, T& out) {
  auto v = read_command_arg<T>(req, command, key);
  if (!v) {
    req.reply.reject(v.error());
    return false;
  }
  out = std::move(*v);
  return true;
}

}  // namespace

void handle_connect(InvokeRequest&& req) {
  auto manager = manager_of(req);
  if (!manager) return;
  DbManager& m = *manager;
  dv::profiles::SessionConfig session;
  if (!arg(req, "connect", "session", session)) return;
  auto h = m.connect(session);
  if (!h) return req.reply.reject(h.error().message());
  req.reply.resolve_text(dv::db::write_connection_handle(*h));
}

void handle_disconnect(InvokeRequest&& req) {
  auto manager = manager_of(req);
  if (!manager) return;
  DbManager& m = *manager;
  ConnectionHandle handle;
  if (!arg(req, "disconnect", "handle", handle)) return;
  auto done = m.disconnect(handle);
  if (!done) return req.reply.reject(done.error().message());
  req.reply.resolve_text("null");
}

void handle_is_alive(InvokeRequest&& req) {
  auto manager = manager_of(req);
  if (!manager) return;
  DbManager& m = *manager;
  ConnectionHandle handle;
  if (!arg(req, "is_alive", "handle", handle)) return;
  req.reply.resolve_text(m.ping(handle) ? "true" : "false");
}

void handle_ping(InvokeRequest&& req) {
  auto manager = manager_of(req);
  if (!manager) return;
  DbManager& m = *manager;
  ConnectionHandle handle;
  std::optional<bool> auto_reconnect;
  if (!arg(req, "ping", "handle", handle)) return;
  if (!arg(req, "ping", "autoReconnect", auto_reconnect)) return;
  if (m.ping(handle)) return req.reply.resolve_text(dv::db::write_connection_handle(handle));
  if (!auto_reconnect.value_or(true)) return req.reply.reject("Bağlantı koptu");
  auto fresh = m.reconnect(handle.session_id);
  if (!fresh) return req.reply.reject("Yeniden bağlanma başarısız: " + fresh.error().message());
  req.reply.resolve_text(dv::db::write_connection_handle(*fresh));
}

void handle_reconnect(InvokeRequest&& req) {
  auto manager = manager_of(req);
  if (!manager) return;
  DbManager& m = *manager;
  std::string session_id;
  if (!arg(req, "reconnect", "sessionId", session_id)) return;
  auto fresh = m.reconnect(session_id);
  if (!fresh) return req.reply.reject("Yeniden bağlanma başarısız: " + fresh.error().message());
  req.reply.resolve_text(dv::db::write_connection_handle(*fresh));
}

namespace {

// The arguments of run_query and execute, in their decoding order.
struct SqlArgs {
  ConnectionHandle handle;
  std::string sql;
  std::optional<std::string> database;
};

bool sql_args(InvokeRequest& req, std::string_view command, SqlArgs& out) {
  return arg(req, command, "handle", out.handle) && arg(req, command, "sql", out.sql) &&
         arg(req, command, "database", out.database);
}

}  // namespace

void handle_run_query(InvokeRequest&& req) {
  auto manager = manager_of(req);
  if (!manager) return;
  SqlArgs a;
  if (!sql_args(req, "run_query", a)) return;
  // The engine writes the reply text as the rows arrive where it can.
  auto text = manager->run_query_json(a.handle, a.sql, a.database);
  if (!text) return req.reply.reject(text.error().message());
  req.reply.resolve_text(std::move(*text));
}

void handle_execute(InvokeRequest&& req) {
  auto manager = manager_of(req);
  if (!manager) return;
  SqlArgs a;
  if (!sql_args(req, "execute", a)) return;
  auto result = manager->execute(a.handle, a.sql, a.database);
  if (!result) return req.reply.reject(result.error().message());
  req.reply.resolve_text(dv::db::exec_result_to_json(*result));
}

}  // namespace dv::commands
