// The Firebird engine: one attached client per session on the project's own
// wire client. A session reads the one database it attached, so the
// database arguments of the operation set are not used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/change_set_writer.h"
#include "db/firebird/firebird_session.h"
#include "db/locked_map.h"
#include "db/traits.h"

namespace dv::db {

class FirebirdEngine final : public DbConnection, public ChangeSetWriter {
 public:
  FirebirdEngine() = default;

  DbResult<std::shared_ptr<FirebirdSession>> firebird_client_for_session(const std::string& session_id) const;
  std::size_t session_count() const { return sessions_.size(); }

  DbResult<ConnectionHandle> connect(const dv::profiles::SessionConfig& profile) override;
  // Removes the session; its client is torn down outside the map's lock once
  // no running operation holds it.
  DbResult<void> disconnect(const ConnectionHandle& h) override;
  bool ping(const ConnectionHandle& h) override;

  DbResult<QueryResult> run_query(const ConnectionHandle& h, const std::string& sql,
                                  const OptText& database) override;
  // Rows go from the wire straight into the reply text.
  DbResult<std::string> run_query_json(const ConnectionHandle& h, const std::string& sql,
                                       const OptText& database) override;
  DbResult<ExecResult> execute(const ConnectionHandle& h, const std::string& sql, const OptText& database) override;
  // With in_transaction, every statement runs in one explicit transaction:
  // a failure rolls back the statements before it.
  DbResult<std::vector<ExecResult>> execute_batch(const ConnectionHandle& h, const std::vector<std::string>& statements,
                                                  const OptText& database, bool in_transaction) override;
  // An attachment of the tab's own, running a script's transaction as the
  // server's own client does.
  DbResult<std::unique_ptr<LeasedConnection>> open_own_connection(const ConnectionHandle& h,
                                                                  const OptText& database) override;

  DbResult<std::vector<DatabaseEntry>> list_databases(const ConnectionHandle& h) override;
  DbResult<std::vector<ObjectEntry>> list_tables(const ConnectionHandle& h, const std::string& database) override;
  DbResult<std::vector<RoutineEntry>> list_routines(const ConnectionHandle& h, const std::string& database) override;
  DbResult<RoutineDefinition> get_routine_def(const ConnectionHandle& h, const std::string& database,
                                              const std::string& routine_type, const std::string& name) override;
  DbResult<std::vector<DiagramEntry>> list_diagrams(const ConnectionHandle& h, const std::string& database) override;
  DbResult<std::vector<UserEntry>> list_users(const ConnectionHandle& h) override;
  DbResult<TableDef> get_table_def(const ConnectionHandle& h, const std::string& database,
                                   const std::string& table) override;
  DbResult<std::vector<ObjectEntry>> list_triggers(const ConnectionHandle& h, const std::string& database) override;

  DbResult<QueryResult> get_table_data(const ConnectionHandle& h, const TableDataQuery& query) override;
  DbResult<std::string> get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) override;
  DbResult<std::uint64_t> count_table_rows(const ConnectionHandle& h, const std::string& database,
                                           const std::string& table, const OptText& where_clause) override;
  DbResult<std::uint64_t> apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                             const std::string& table,
                                             const std::vector<DataChange>& changes) override;
  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;

  // The session call pattern: the session's client under its lock.
  template <class Work>
  auto with_session(const std::string& session_id, Work&& work) -> std::invoke_result_t<Work, FirebirdClient&> {
    auto session = firebird_client_for_session(session_id);
    if (!session) return db_fail(std::move(session).error());
    return (*session)->with_client(std::forward<Work>(work));
  }

 private:
  LockedMap<std::shared_ptr<FirebirdSession>> sessions_;
};

}  // namespace dv::db
