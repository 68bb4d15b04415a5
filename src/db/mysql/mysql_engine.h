// The engine module of MySQL and MariaDB sessions: one pool per session.
#pragma once

#include <memory>
#include <string>

#include "db/locked_map.h"
#include "db/mysql/mysql_options.h"
#include "db/mysql/mysql_pool.h"
#include "db/session_overrides.h"
#include "db/traits.h"

namespace dv::db::mysql {

// The connection options of a profile (TLS mode, files, default port).
MysqlConnectOptions mysql_connect_options(const dv::profiles::SessionConfig& profile);

// The statement of one page of a table's data grid.
std::string mysql_table_page_sql(const ConnectionHandle& h, const TableDataQuery& query);

class MysqlEngine final : public DbConnection {
 public:
  MysqlEngine() = default;

  // Opens the pool, reads the version, registers the pool under the
  // session id (the profile id, or a fresh UUID when it is empty).
  DbResult<ConnectionHandle> connect_options(const MysqlConnectOptions& options, const std::string& profile_id);
  DbResult<std::shared_ptr<MysqlPool>> mysql_pool_for_session(const std::string& session_id) const;
  std::size_t session_count() const { return pools_.size(); }

  // disconnect removes the pool from the map, then closes it outside the
  // map's lock; run_query_json's rows go from the client's buffers straight
  // into the reply text.
  DV_DB_SESSION_OVERRIDES;

  DbResult<std::unique_ptr<LeasedConnection>> lease_connection(const ConnectionHandle& h,
                                                               const OptText& database) override;
  DbResult<ProcedureCallResult> call_procedure(const ConnectionHandle& h, const std::string& database,
                                               const std::string& name, const std::vector<CellValue>& parameters,
                                               const std::vector<std::string>& parameter_modes,
                                               bool rollback_after) override;
  DbResult<bool> stream_table_rows(const ConnectionHandle& h, const TableDataQuery& query, RowPageSink& sink) override;
  // A connection opened with the session pool's options (its tunnel's
  // port included) outside the pool.
  DbResult<std::unique_ptr<JobConnection>> open_job_connection(const ConnectionHandle& h,
                                                               const OptText& database,
                                                               bool multi_statements = false) override;
  // The rows as the server sends them, none held.
  DbResult<void> run_query_values(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                  RowValueSink& sink) override;
  bool streams_query_rows() const override { return true; }
  DbResult<bool> stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                   std::size_t page_rows, RowPageSink& sink) override;
  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;
  // Holds two connections for the job: each batch commits on one while the
  // next is written on the other.
  DbResult<void> apply_job_batch(const ConnectionHandle& h, const std::string& database, const std::string& table,
                                 const std::vector<DataChange>& changes, std::unique_ptr<BatchNotes>& notes,
                                 const BatchCommitted& committed) override;

 private:
  LockedMap<std::shared_ptr<MysqlPool>> pools_;
};

}  // namespace dv::db::mysql
