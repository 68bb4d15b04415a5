// The process-wide registry of open sessions and the single entry point
// through which every command reaches a database.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/locked_map.h"
#include "db/manager/engines.h"
#include "db/manager/query_tabs.h"
#include "db/manager/session_locks.h"
#include "db/manager/tunnel_handles.h"
#include "db/profile_types.h"
#include "db/session_overrides.h"
#include "db/traits.h"

namespace dv::db {

// Starts the tunnels a profile asks for. The manager checks the route and
// the proxy's host texts first; a starter answers the running tunnel or the
// error that connect answers unchanged.
struct ProxyTarget {
  std::string host;  // the profile's host, trimmed
  std::uint16_t port = 0;
  std::chrono::seconds time_limit{3};
};
struct TunnelStarters {
  std::function<DbResult<SshTunnelHandle>(const dv::profiles::SessionConfig& working)> start_ssh;
  std::function<DbResult<ProxyTunnelHandle>(const dv::profiles::SessionConfig& working, const ProxyTarget& target)>
      start_proxy;
};

class DbManager final : public DbConnection {
 public:
  // Empty maps and one engine per kind (make_engines). Cannot fail.
  DbManager();
  ~DbManager() override;
  DbManager(const DbManager&) = delete;
  DbManager& operator=(const DbManager&) = delete;

  // Installs the tunnel modules; call before the first connect.
  void set_tunnel_starters(TunnelStarters starters);
  // Replaces the module serving a kind (engines built elsewhere).
  void set_engine(EngineKind kind, std::unique_ptr<DbConnection> engine);
  // The module serving a kind.
  DbConnection& engine(EngineKind k) const { return *engines_[engine_index(k)]; }
  // The query tabs' connections; disconnect and reconnect end a
  // session's.
  QueryTabs& query_tabs() { return query_tabs_; }

  DbResult<EngineKind> lookup_engine_kind(const std::string& session_id) const;
  DbResult<EngineKind> engine_kind_of(const ConnectionHandle& h) const { return lookup_engine_kind(h.session_id); }
  // Opens the session's SSH tunnel again behind the same local port when
  // its SSH session has ended, so that the engine's next connection (a
  // query tab's or its pool's) gets through; nothing when it stands or the
  // session has none. Every engine call of the session comes here first.
  DbResult<void> revive_tunnel(const std::string& session_id) const;
  // A copy of the profile the session was opened with.
  std::optional<dv::profiles::SessionConfig> get_session_config(const std::string& session_id) const;

  DV_DB_SESSION_OVERRIDES;

  DbResult<ConnectionHandle> reconnect(const std::string& session_id);
  DbResult<std::unique_ptr<LeasedConnection>> lease_connection(const ConnectionHandle& h,
                                                               const OptText& database) override;
  DbResult<ProcedureCallResult> call_procedure(const ConnectionHandle& h, const std::string& database,
                                               const std::string& name, const std::vector<CellValue>& parameters,
                                               const std::vector<std::string>& parameter_modes,
                                               bool rollback_after) override;
  DbResult<bool> stream_table_rows(const ConnectionHandle& h, const TableDataQuery& query, RowPageSink& sink) override;
  DbResult<bool> stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                   std::size_t page_rows, RowPageSink& sink) override;
  DbResult<std::unique_ptr<JobConnection>> open_job_connection(const ConnectionHandle& h,
                                                               const OptText& database,
                                                               bool multi_statements = false) override;
  DbResult<void> run_query_values(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                  RowValueSink& sink) override;
  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;
  // The batch of the session's engine as it is now; a caller keeping NOTES
  // across batches drops them when the session's engine changes (see
  // JobBatches).
  DbResult<void> apply_job_batch(const ConnectionHandle& h, const std::string& database, const std::string& table,
                                 const std::vector<DataChange>& changes, std::unique_ptr<BatchNotes>& notes,
                                 const BatchCommitted& committed) override;

 private:
  // Looks up the session's engine and calls fn(engine) or fn(engine, db),
  // where db(database) is the database argument that engine takes; an
  // unknown session answers SessionNotFound.
  template <class Fn>
  auto with_engine(const ConnectionHandle& h, Fn&& fn) const;
  // connect and disconnect under the session's lock, held by the caller.
  DbResult<ConnectionHandle> connect_held(const dv::profiles::SessionConfig& profile, const std::string& session_id);
  DbResult<void> disconnect_held(const ConnectionHandle& h);

  LockedMap<EngineKind> kinds_;
  LockedMap<SshTunnelHandle> ssh_tunnels_;
  LockedMap<ProxyTunnelHandle> proxy_tunnels_;
  LockedMap<std::shared_ptr<const dv::profiles::SessionConfig>> profiles_;

  SessionLocks session_locks_;
  EngineTable engines_;
  TunnelStarters tunnels_;
  QueryTabs query_tabs_;
};

}  // namespace dv::db
