/*
 * Keeps the registry of open sessions and carries operations to the engine that serves them.
 * connect picks the route, starts a tunnel where the profile asks for one, lets the engine open
 * the session and then records tunnel, profile and kind under the session id. The query and table
 * operations go through with_engine, which finds the engine by that kind and revives the SSH
 * tunnel before the engine is used. connect, disconnect and reconnect hold the lock of the session
 * id while they run; the other operations take no such lock and rely on the kind being entered
 * last and removed first among the maps.
 */
#include "db/manager/manager.h"

#include "db/manager/database_arg.h"
#include "db/manager/profile_files.h"

#include "core/text/unicode.h"
#include "profiles/session_config.h"
#include "db/session_id.h"

namespace dv::db {

namespace {

std::string trimmed(const std::string& s) { return std::string(dv::text::trim_white_space(s)); }

std::uint16_t default_proxy_port(ProxyKind k) { return k == ProxyKind::Http ? 8080 : 1080; }

// An empty optional is a no-op, so what put and take answer on the tunnel maps can be handed over
// without a test.
void stop(const std::optional<SshTunnelHandle>& t) {
  if (t) t->accept_task.abort();
}
void stop(const std::optional<ProxyTunnelHandle>& t) {
  if (t) t->accept_task.abort();
}


}  // namespace

DbManager::DbManager() : engines_(make_engines()) {}

DbManager::~DbManager() = default;

void DbManager::set_tunnel_starters(TunnelStarters starters) { tunnels_ = std::move(starters); }

// The engine held so far is destroyed by this assignment, and no lock is taken here, so the swap
// has to come before operations use that kind.
void DbManager::set_engine(EngineKind kind, std::unique_ptr<DbConnection> engine) {
  engines_[engine_index(kind)] = std::move(engine);
}

// The signature of fn decides at compile time which branch is built. A callable that takes a
// DatabaseArg gets one made for the session's kind: db("main") yields an empty name on a SQLite
// session and "main" on a MySQL one. Both branches refuse an unknown session first and revive the
// tunnel second, and wrap either error in R, the result type of fn. fn runs before this returns,
// so the lambdas below may capture by reference.
template <class Fn>
auto DbManager::with_engine(const ConnectionHandle& h, Fn&& fn) const {
  const auto kind = kinds_.get(h.session_id);
  DbConnection* e = kind ? &engine(*kind) : nullptr;
  if constexpr (std::is_invocable_v<Fn, DbConnection&, const DatabaseArg&>) {
    using R = std::invoke_result_t<Fn, DbConnection&, const DatabaseArg&>;
    if (!e) return R(db_fail(DbError::session_not_found(h.session_id)));
    if (auto road = revive_tunnel(h.session_id); !road) return R(db_fail(std::move(road).error()));
    return fn(*e, DatabaseArg{single_database(*kind)});
  } else {
    using R = std::invoke_result_t<Fn, DbConnection&>;
    if (!e) return R(db_fail(DbError::session_not_found(h.session_id)));
    if (auto road = revive_tunnel(h.session_id); !road) return R(db_fail(std::move(road).error()));
    return fn(*e);
  }
}

DbResult<EngineKind> DbManager::lookup_engine_kind(const std::string& session_id) const {
  auto kind = kinds_.get(session_id);
  if (!kind) return db_fail(DbError::session_not_found(session_id));
  return *kind;
}

// Succeeds when the session has no SSH tunnel, or one without a revive function, so callers need
// not know the route. The handle is a copy out of the map, whose lock is already released while
// revive runs.
DbResult<void> DbManager::revive_tunnel(const std::string& session_id) const {
  auto tunnel = ssh_tunnels_.get(session_id);
  if (!tunnel || !tunnel->revive) return {};
  return tunnel->revive();
}

// Gives a copy of the profile as it was passed to connect, with its real host and port and not the
// local tunnel end the engine was given.
std::optional<dv::profiles::SessionConfig> DbManager::get_session_config(const std::string& session_id) const {
  auto p = profiles_.get(session_id);
  if (!p || !*p) return std::nullopt;
  return **p;
}

DbResult<ConnectionHandle> DbManager::connect(const dv::profiles::SessionConfig& profile) {
  // A profile without an id opens a session under a fresh one, which no
  // other call can be using.
  const std::string session_id = profile.id.empty() ? new_uuid_v4() : profile.id;
  // Held until connect_held has returned, so that a connect, disconnect or reconnect of the same
  // id cannot interleave with the tunnel start and the registration.
  auto held = session_locks_.lock(session_id);
  return connect_held(profile, session_id);
}

// Expects the caller to hold the lock of session_id. Nothing is entered in the maps until the
// engine has opened the session, so a failure on the way leaves them as they were.
DbResult<ConnectionHandle> DbManager::connect_held(const dv::profiles::SessionConfig& profile,
                                                   const std::string& session_id) {
  const EngineKind kind = profile.db_type;
  const std::string kind_name(engine_kind_name(kind));
  // 1. The route.
  if (profile.net_type == NetType::NamedPipe && kind != EngineKind::Mssql)
    return db_fail(DbError::connection("Named pipe " + kind_name + " sürücüsü için desteklenmiyor (yalnızca MSSQL)"));
  if (profile.net_type == NetType::SshTunnel) {
    if (single_database(kind))
      return db_fail(DbError::connection("SSH tüneli " + kind_name + " sürücüsü için desteklenmiyor"));
    if (!profile.ssh) return db_fail(DbError::ssh_tunnel("SSH tüneli yapılandırması eksik (ssh bilgisi verilmeli)"));
  }

  // Checked before a tunnel is started, so a failure here has nothing to stop.
  if (auto files = check_profile_files(profile); !files) return db_fail(std::move(files).error());

  // 2. The working copy; the caller's profile is never changed.
  dv::profiles::SessionConfig working = profile;
  working.id = session_id;
  std::optional<SshTunnelHandle> ssh;
  std::optional<ProxyTunnelHandle> proxy;

  if (profile.net_type == NetType::SshTunnel) {
    // 3. SSH tunnel; a proxy block is not used with it.
    if (!tunnels_.start_ssh) return db_fail(DbError::ssh_tunnel("SSH tüneli modülü yüklü değil"));
    // Called while working still names the real database server; the lines after it point host and
    // port at the tunnel's local end. With local_port 50123 the engine dials port 50123 on this
    // machine over plain TCP.
    auto t = tunnels_.start_ssh(working);
    if (!t) return db_fail(std::move(t).error());
    ssh = std::move(*t);
    working.host = "127.0.0.1";
    working.port = ssh->local_port;
    working.net_type = NetType::Tcp;
  } else if (kind != EngineKind::Sqlite && profile.proxy) {
    // 4. Proxy tunnel.
    if (trimmed(profile.proxy->host).empty()) return db_fail(DbError::driver("Proxy sunucusu adresi (Host) boş"));
    const std::string target_host = trimmed(profile.host);
    if (target_host.empty()) return db_fail(DbError::driver("Hedef veritabanı sunucusu adresi (Host) boş"));
    ProxyTarget target;
    target.host = target_host;
    target.port = profile.port.value_or(default_port(kind));
    // At least three seconds: a timeout of 0 or 1 becomes 3, while 30 stays 30.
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
    // The tunnels are still locals here and in no map, so this path has to stop them itself.
    stop(ssh);
    // The engine saw only its connection closed: the proxy's own answer
    // says why.
    std::string refused = proxy && proxy->refusal ? proxy->refusal() : std::string();
    stop(proxy);
    if (!refused.empty()) return db_fail(DbError::proxy_tunnel(std::move(refused)));
    return db_fail(std::move(opened).error());
  }
  ConnectionHandle h = std::move(*opened);

  // 6. What the page is told about the route.
  h.net_type = profile.net_type;
  // Has to come before the registration below, which moves ssh and proxy into the maps. Host and
  // port are read from the caller's profile, since working already names the local end.
  if (ssh) h.tunnel = SshTunnelInfo{trimmed(profile.ssh->host), profile.ssh->port, ssh->local_port};
  if (proxy)
    h.proxy = ProxyTunnelInfo{profile.proxy->kind, trimmed(profile.proxy->host),
                              profile.proxy->port.value_or(default_proxy_port(profile.proxy->kind)),
                              proxy->local_port};

  // 7. Registration, one map at a time; replaced tunnels are stopped.
  // A session reopened without a tunnel stops the one it had before. The
  // kind goes in last: operations find the session only once all of it is
  // in place.
  stop(ssh ? ssh_tunnels_.put(h.session_id, std::move(*ssh)) : ssh_tunnels_.take(h.session_id));
  stop(proxy ? proxy_tunnels_.put(h.session_id, std::move(*proxy)) : proxy_tunnels_.take(h.session_id));
  // The caller's profile is stored, not working: reconnect needs the real route to start a new
  // tunnel, and an empty id must stay empty for it to choose a fresh one.
  profiles_.put(h.session_id, std::make_shared<const dv::profiles::SessionConfig>(profile));
  kinds_.put(h.session_id, kind);
  return h;
}

DbResult<void> DbManager::disconnect(const ConnectionHandle& h) {
  auto held = session_locks_.lock(h.session_id);
  return disconnect_held(h);
}

// Expects the caller to hold the session's lock. Undoes connect_held from the inside out: the
// tabs' connections, the engine's session, the kind and profile, and the tunnels last because the
// engine's connections run through them.
DbResult<void> DbManager::disconnect_held(const ConnectionHandle& h) {
  auto kind = lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  // The tabs' statements are cancelled and their connections closed: they
  // live outside the engine's pools.
  query_tabs_.close_session(h.session_id);
  // A failure here leaves kind, profile and tunnels registered, so the session can still be found
  // and disconnect called again; the tabs have been closed by then.
  if (auto closed = engine(*kind).disconnect(h); !closed) return closed;
  kinds_.take(h.session_id);  // first: operations no longer find the session
  query_tabs_.close_session(h.session_id);  // one a run opened meanwhile
  profiles_.take(h.session_id);
  stop(ssh_tunnels_.take(h.session_id));
  stop(proxy_tunnels_.take(h.session_id));
  return {};
}

// Closes and reopens under one hold of the lock, which is why it calls the _held variants:
// disconnect and connect would ask for the same lock again.
DbResult<ConnectionHandle> DbManager::reconnect(const std::string& session_id) {
  auto held = session_locks_.lock(session_id);
  // This copy of the shared pointer keeps the profile alive after disconnect_held has removed the
  // map's entry.
  auto stored = profiles_.get(session_id);
  if (!stored || !*stored) return db_fail(DbError::session_not_found(session_id));
  ConnectionHandle only_id;
  only_id.session_id = session_id;
  (void)disconnect_held(only_id);  // a failing or unknown session does not stop the reconnect
  // A profile without an id reopens under a fresh one, as connect does.
  return connect_held(**stored, (*stored)->id.empty() ? new_uuid_v4() : session_id);
}

// Does not go through with_engine, so a ping does not revive a tunnel first, and an unknown
// session answers false instead of an error.
bool DbManager::ping(const ConnectionHandle& h) {
  auto kind = lookup_engine_kind(h.session_id);
  return kind && engine(*kind).ping(h);
}

// The optional database goes to the engine as it came, since this lambda takes no DatabaseArg;
// even a single-database engine sees what the caller passed.
DbResult<QueryResult> DbManager::run_query(const ConnectionHandle& h, const std::string& sql,
                                           const OptText& database) {
  return with_engine(h, [&](DbConnection& e) { return e.run_query(h, sql, database); });
}

DbResult<std::string> DbManager::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                               const OptText& database) {
  return with_engine(h, [&](DbConnection& e) { return e.run_query_json(h, sql, database); });
}

DbResult<ExecResult> DbManager::execute(const ConnectionHandle& h, const std::string& sql, const OptText& database) {
  return with_engine(h, [&](DbConnection& e) { return e.execute(h, sql, database); });
}

DbResult<std::vector<ExecResult>> DbManager::execute_batch(const ConnectionHandle& h,
                                                           const std::vector<std::string>& statements,
                                                           const OptText& database, bool in_transaction) {
  return with_engine(h, [&](DbConnection& e) { return e.execute_batch(h, statements, database, in_transaction); });
}

DbResult<std::unique_ptr<LeasedConnection>> DbManager::lease_connection(const ConnectionHandle& h,
                                                                        const OptText& database) {
  return with_engine(h, [&](DbConnection& e) { return e.lease_connection(h, database); });
}

DbResult<std::unique_ptr<LeasedConnection>> DbManager::open_tab_connection(const ConnectionHandle& h,
                                                                           const OptText& database) {
  return with_engine(h, [&](DbConnection& e) { return e.open_tab_connection(h, database); });
}

DbResult<std::vector<DatabaseEntry>> DbManager::list_databases(const ConnectionHandle& h) {
  return with_engine(h, [&](DbConnection& e) { return e.list_databases(h); });
}

DbResult<std::vector<ObjectEntry>> DbManager::list_tables(const ConnectionHandle& h, const std::string& database) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.list_tables(h, db(database)); });
}

DbResult<std::vector<RoutineEntry>> DbManager::list_routines(const ConnectionHandle& h, const std::string& database) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.list_routines(h, db(database)); });
}

DbResult<RoutineDefinition> DbManager::get_routine_def(const ConnectionHandle& h, const std::string& database,
                                                       const std::string& routine_type, const std::string& name) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) {
    return e.get_routine_def(h, db(database), routine_type, name);
  });
}

DbResult<ProcedureCallResult> DbManager::call_procedure(const ConnectionHandle& h, const std::string& database,
                                                        const std::string& name,
                                                        const std::vector<CellValue>& parameters,
                                                        const std::vector<std::string>& parameter_modes,
                                                        bool rollback_after) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) {
    return e.call_procedure(h, db(database), name, parameters, parameter_modes, rollback_after);
  });
}

DbResult<std::vector<DiagramEntry>> DbManager::list_diagrams(const ConnectionHandle& h, const std::string& database) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.list_diagrams(h, db(database)); });
}

DbResult<std::vector<UserEntry>> DbManager::list_users(const ConnectionHandle& h) {
  return with_engine(h, [&](DbConnection& e) { return e.list_users(h); });
}

DbResult<TableDef> DbManager::get_table_def(const ConnectionHandle& h, const std::string& database,
                                            const std::string& table) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.get_table_def(h, db(database), table); });
}

// db(query) copies the whole query and changes just its database, so the caller's query stays as
// it was.
DbResult<QueryResult> DbManager::get_table_data(const ConnectionHandle& h, const TableDataQuery& query) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.get_table_data(h, db(query)); });
}

DbResult<std::string> DbManager::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.get_table_data_json(h, db(query)); });
}

DbResult<bool> DbManager::stream_table_rows(const ConnectionHandle& h, const TableDataQuery& query,
                                            RowPageSink& sink) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.stream_table_rows(h, db(query), sink); });
}

DbResult<bool> DbManager::stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                            std::size_t page_rows, RowPageSink& sink) {
  return with_engine(h, [&](DbConnection& e) { return e.stream_query_rows(h, sql, database, page_rows, sink); });
}

DbResult<std::uint64_t> DbManager::count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                    const std::string& table, const OptText& where_clause) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) {
    return e.count_table_rows(h, db(database), table, where_clause);
  });
}

DbResult<std::uint64_t> DbManager::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                      const std::string& table,
                                                      const std::vector<DataChange>& changes) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) {
    return e.apply_data_changes(h, db(database), table, changes);
  });
}

DbResult<std::unique_ptr<JobConnection>> DbManager::open_job_connection(const ConnectionHandle& h,
                                                                        const OptText& database,
                                                                        bool multi_statements) {
  return with_engine(h, [&](DbConnection& e) { return e.open_job_connection(h, database, multi_statements); });
}

DbResult<void> DbManager::run_query_values(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                           RowValueSink& sink) {
  return with_engine(h, [&](DbConnection& e) { return e.run_query_values(h, sql, database, sink); });
}

// Reaches the engine through DbConnection itself; the free function of the same name first casts
// it to ChangeSetWriter and refuses where that fails.
DbResult<std::vector<std::uint64_t>> DbManager::apply_data_change_sets(const ConnectionHandle& h,
                                                                       const std::string& database,
                                                                       const std::vector<DataChangeSet>& sets) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) {
    return e.apply_data_change_sets(h, db(database), sets);
  });
}

// The caller owns notes and passes it by reference, so that what the engine leaves there in one
// batch is there for the next. It is not checked against the session's kind: a caller whose
// session may be reopened on another engine has to settle and drop it first, as JobBatches::write
// does.
DbResult<void> DbManager::apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                          const std::string& table, const std::vector<DataChange>& changes,
                                          std::unique_ptr<BatchNotes>& notes, const BatchCommitted& committed) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) {
    return e.apply_job_batch(h, db(database), table, changes, notes, committed);
  });
}

DbResult<std::vector<ObjectEntry>> DbManager::list_triggers(const ConnectionHandle& h, const std::string& database) {
  return with_engine(h, [&](DbConnection& e, const DatabaseArg& db) { return e.list_triggers(h, db(database)); });
}

}  // namespace dv::db
