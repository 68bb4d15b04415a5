#include "db/manager/manager.h"

#include "profiles/session_config.h"
#include "db/mysql/mysql_engine.h"
#include "db/session_id.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/manager/unbuilt_engine.h"

namespace dv::db {

namespace {

std::string trimmed(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::uint16_t default_proxy_port(ProxyKind k) { return k == ProxyKind::Http ? 8080 : 1080; }

void stop(const std::optional<SshTunnelHandle>& t) {
  if (t) t->accept_task.abort();
}
void stop(const std::optional<ProxyTunnelHandle>& t) {
  if (t) t->accept_task.abort();
}

// SQLite and Firebird sessions have one database: the argument is not theirs.
bool single_database(EngineKind k) { return k == EngineKind::Sqlite || k == EngineKind::Interbase; }
const std::string& db_arg(EngineKind k, const std::string& database) {
  static const std::string none;
  return single_database(k) ? none : database;
}

}  // namespace

DbManager::DbManager()
    : mysql_{make_shared_map<std::shared_ptr<MysqlPool>>()},
      mssql_{make_shared_map<std::shared_ptr<MssqlClient>>()},
      postgres_{make_shared_map<std::shared_ptr<PostgresSessionEntry>>(),
                make_shared_map<std::shared_ptr<PostgresPool>>()},
      sqlite_{make_shared_map<std::string>(), make_shared_map<std::shared_ptr<SqlitePool>>()},
      firebird_{make_shared_map<std::shared_ptr<FirebirdClient>>()},
      kinds_(make_shared_map<EngineKind>()),
      ssh_tunnels_(make_shared_map<SshTunnelHandle>()),
      proxy_tunnels_(make_shared_map<ProxyTunnelHandle>()),
      profiles_(make_shared_map<std::shared_ptr<const dv::profiles::SessionConfig>>()) {
  engines_[static_cast<int>(EngineKind::Mysql)] = std::make_unique<MysqlEngine>(mysql_);
  engines_[static_cast<int>(EngineKind::Mssql)] = std::make_unique<UnbuiltEngine>(EngineKind::Mssql);
  engines_[static_cast<int>(EngineKind::Postgres)] = std::make_unique<UnbuiltEngine>(EngineKind::Postgres);
  engines_[static_cast<int>(EngineKind::Sqlite)] = std::make_unique<SqliteEngine>(sqlite_);
  engines_[static_cast<int>(EngineKind::Interbase)] = std::make_unique<UnbuiltEngine>(EngineKind::Interbase);
}

DbManager::~DbManager() = default;

void DbManager::set_tunnel_starters(TunnelStarters starters) { tunnels_ = std::move(starters); }

void DbManager::set_engine(EngineKind kind, std::unique_ptr<DbConnection> engine) {
  engines_[static_cast<int>(kind)] = std::move(engine);
}

DbConnection& DbManager::engine(EngineKind k) const { return *engines_[static_cast<int>(k)]; }

DbResult<EngineKind> DbManager::lookup_engine_kind(const std::string& session_id) const {
  auto kind = kinds_->get(session_id);
  if (!kind) return db_fail(DbError::session_not_found(session_id));
  return *kind;
}

std::optional<dv::profiles::SessionConfig> DbManager::get_session_config(const std::string& session_id) const {
  auto p = profiles_->get(session_id);
  if (!p || !*p) return std::nullopt;
  return **p;
}

DbResult<ConnectionHandle> DbManager::connect(const dv::profiles::SessionConfig& profile) {
  const EngineKind kind = profile.db_type;
  const std::string kind_name(engine_kind_name(kind));
  // 1. The route.
  if (profile.net_type == NetType::NamedPipe && kind != EngineKind::Mssql)
    return db_fail(DbError::connection("Named pipe " + kind_name + " sürücüsü için desteklenmiyor (yalnızca MSSQL)"));
  if (profile.net_type == NetType::SshTunnel) {
    if (kind == EngineKind::Sqlite || kind == EngineKind::Interbase)
      return db_fail(DbError::connection("SSH tüneli " + kind_name + " sürücüsü için desteklenmiyor"));
    if (!profile.ssh) return db_fail(DbError::ssh_tunnel("SSH tüneli yapılandırması eksik (ssh bilgisi verilmeli)"));
  }

  // 2. The working copy; the caller's profile is never changed.
  dv::profiles::SessionConfig working = profile;
  std::optional<SshTunnelHandle> ssh;
  std::optional<ProxyTunnelHandle> proxy;

  if (profile.net_type == NetType::SshTunnel) {
    // 3. SSH tunnel; a proxy block is not used with it.
    if (working.id.empty()) working.id = new_uuid_v4();
    if (!tunnels_.start_ssh) return db_fail(DbError::ssh_tunnel("SSH tüneli modülü yüklü değil"));
    auto t = tunnels_.start_ssh(working);
    if (!t) return db_fail(std::move(t).error());
    ssh = std::move(*t);
    working.host = "127.0.0.1";
    working.port = ssh->local_port;
    working.net_type = NetType::Tcp;
  } else if (kind != EngineKind::Sqlite && profile.proxy) {
    // 4. Proxy tunnel.
    if (working.id.empty()) working.id = new_uuid_v4();
    if (trimmed(profile.proxy->host).empty()) return db_fail(DbError::driver("Proxy sunucusu adresi (Host) boş"));
    const std::string target_host = trimmed(profile.host);
    if (target_host.empty()) return db_fail(DbError::driver("Hedef veritabanı sunucusu adresi (Host) boş"));
    ProxyTarget target;
    target.host = target_host;
    target.port = profile.port.value_or(default_port(kind));
    target.time_limit = std::chrono::seconds(std::max<std::uint32_t>(profile.timeout, 3));
    if (!tunnels_.start_proxy) return db_fail(DbError::proxy_tunnel("Proxy tüneli modülü yüklü değil"));
    auto t = tunnels_.start_proxy(working, target);
    if (!t) return db_fail(std::move(t).error());
    proxy = std::move(*t);
    working.host = "127.0.0.1";
    working.port = proxy->local_port;
    working.net_type = NetType::Tcp;
  }

  // 5. The engine opens the session; no manager lock is held meanwhile.
  auto opened = engine(kind).connect(working);
  if (!opened) {
    stop(ssh);
    stop(proxy);
    return db_fail(std::move(opened).error());
  }
  ConnectionHandle h = std::move(*opened);

  // 6. What the page is told about the route.
  h.net_type = profile.net_type;
  if (ssh) h.tunnel = SshTunnelInfo{trimmed(profile.ssh->host), profile.ssh->port, ssh->local_port};
  if (proxy)
    h.proxy = ProxyTunnelInfo{profile.proxy->kind, trimmed(profile.proxy->host),
                              profile.proxy->port.value_or(default_proxy_port(profile.proxy->kind)),
                              proxy->local_port};

  // 7. Registration, one map at a time; replaced tunnels are stopped.
  kinds_->put(h.session_id, kind);
  if (ssh) stop(ssh_tunnels_->put(h.session_id, std::move(*ssh)));
  if (proxy) stop(proxy_tunnels_->put(h.session_id, std::move(*proxy)));
  profiles_->put(h.session_id, std::make_shared<const dv::profiles::SessionConfig>(profile));
  return h;
}

DbResult<void> DbManager::disconnect(const ConnectionHandle& h) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  if (auto closed = engine(*kind).disconnect(h); !closed) return closed;
  kinds_->take(h.session_id);
  profiles_->take(h.session_id);
  stop(ssh_tunnels_->take(h.session_id));
  stop(proxy_tunnels_->take(h.session_id));
  return {};
}

DbResult<ConnectionHandle> DbManager::reconnect(const std::string& session_id) {
  auto stored = profiles_->get(session_id);
  if (!stored || !*stored) return db_fail(DbError::session_not_found(session_id));
  ConnectionHandle only_id;
  only_id.session_id = session_id;
  (void)disconnect(only_id);  // a failing or unknown session does not stop the reconnect
  return connect(**stored);
}

DbResult<DbConnection*> DbManager::engine_for(const ConnectionHandle& h) const {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return &engine(*kind);
}

bool DbManager::ping(const ConnectionHandle& h) {
  auto e = engine_for(h);
  return e && (*e)->ping(h);
}

DbResult<QueryResult> DbManager::run_query(const ConnectionHandle& h, const std::string& sql,
                                           const OptText& database) {
  auto e = engine_for(h);
  if (!e) return db_fail(std::move(e).error());
  return (*e)->run_query(h, sql, database);
}

DbResult<std::string> DbManager::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                               const OptText& database) {
  auto e = engine_for(h);
  if (!e) return db_fail(std::move(e).error());
  return (*e)->run_query_json(h, sql, database);
}

DbResult<ExecResult> DbManager::execute(const ConnectionHandle& h, const std::string& sql, const OptText& database) {
  auto e = engine_for(h);
  if (!e) return db_fail(std::move(e).error());
  return (*e)->execute(h, sql, database);
}

DbResult<std::vector<ExecResult>> DbManager::execute_batch(const ConnectionHandle& h,
                                                           const std::vector<std::string>& statements,
                                                           const OptText& database, bool in_transaction) {
  auto e = engine_for(h);
  if (!e) return db_fail(std::move(e).error());
  return (*e)->execute_batch(h, statements, database, in_transaction);
}

DbResult<std::vector<DatabaseEntry>> DbManager::list_databases(const ConnectionHandle& h) {
  auto e = engine_for(h);
  if (!e) return db_fail(std::move(e).error());
  return (*e)->list_databases(h);
}

DbResult<std::vector<ObjectEntry>> DbManager::list_tables(const ConnectionHandle& h, const std::string& database) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).list_tables(h, db_arg(*kind, database));
}

DbResult<std::vector<RoutineEntry>> DbManager::list_routines(const ConnectionHandle& h, const std::string& database) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).list_routines(h, db_arg(*kind, database));
}

DbResult<RoutineDefinition> DbManager::get_routine_def(const ConnectionHandle& h, const std::string& database,
                                                       const std::string& routine_type, const std::string& name) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).get_routine_def(h, db_arg(*kind, database), routine_type, name);
}

DbResult<ProcedureCallResult> DbManager::call_procedure(const ConnectionHandle& h, const std::string& database,
                                                        const std::string& name,
                                                        const std::vector<CellValue>& parameters,
                                                        const std::vector<std::string>& parameter_modes,
                                                        bool rollback_after) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  if (*kind != EngineKind::Mysql) return db_fail(procedure_call_unsupported());
  return engine(*kind).call_procedure(h, database, name, parameters, parameter_modes, rollback_after);
}

DbResult<std::vector<DiagramEntry>> DbManager::list_diagrams(const ConnectionHandle& h, const std::string&) {
  // No engine keeps diagrams; an unknown session is still refused.
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return std::vector<DiagramEntry>{};
}

DbResult<std::vector<UserEntry>> DbManager::list_users(const ConnectionHandle& h) {
  auto e = engine_for(h);
  if (!e) return db_fail(std::move(e).error());
  return (*e)->list_users(h);
}

DbResult<TableDef> DbManager::get_table_def(const ConnectionHandle& h, const std::string& database,
                                            const std::string& table) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).get_table_def(h, db_arg(*kind, database), table);
}

DbResult<QueryResult> DbManager::get_table_data(const ConnectionHandle& h, const std::string& database,
                                                const std::string& table, std::uint32_t limit, std::uint32_t offset,
                                                const OptText& where_clause, const OptText& order_by) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).get_table_data(h, db_arg(*kind, database), table, limit, offset, where_clause, order_by);
}

DbResult<std::uint64_t> DbManager::count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                    const std::string& table, const OptText& where_clause) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).count_table_rows(h, db_arg(*kind, database), table, where_clause);
}

DbResult<std::uint64_t> DbManager::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                      const std::string& table,
                                                      const std::vector<DataChange>& changes) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).apply_data_changes(h, db_arg(*kind, database), table, changes);
}

DbResult<std::vector<ObjectEntry>> DbManager::list_triggers(const ConnectionHandle& h, const std::string& database) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  return engine(*kind).list_triggers(h, db_arg(*kind, database));
}

}  // namespace dv::db
