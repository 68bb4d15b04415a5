// The engine module of PostgreSQL sessions. A PostgreSQL connection is bound
// to one database, so a session is a family of pools, one per database it
// touches, opened on first use.
#pragma once

#include <memory>
#include <string>

#include "db/locked_map.h"
#include "db/postgres/connect_options.h"
#include "db/postgres/postgres_pool.h"
#include "db/session_overrides.h"
#include "db/traits.h"

namespace dv::db::postgres {

// What later pools of a session are opened with.
struct PostgresSessionEntry {
  PostgresConnectOptions connect_options;  // database: the default one
  std::string default_database;
  std::uint32_t timeout = 0;
};

// The connection options of a profile (TLS mode, files, default port) and
// its default database: the profile's when not blank, else "postgres".
PostgresConnectOptions postgres_connect_options(const dv::profiles::SessionConfig& profile);

// The key of a session's pool of one database: the pair (session id,
// database), the id's length leading so no pair can spell another's.
std::string postgres_pool_key(const std::string& session_id, const std::string& database);
std::string postgres_pool_key_prefix(const std::string& session_id);

class PostgresEngine final : public DbConnection {
 public:
  PostgresEngine() = default;

  // Opens the default database's pool, reads the version and registers the
  // session under the profile id (or a fresh UUID when it is empty). Pools
  // an earlier session of the same id left are dropped first.
  DbResult<ConnectionHandle> connect_options(const PostgresConnectOptions& options, const std::string& profile_id);
  // The session's pool of the database (blank: the default one), opened on
  // first use.
  DbResult<std::shared_ptr<PostgresPool>> postgres_pool_for_database(const std::string& session_id,
                                                                      const OptText& database) const;
  std::size_t session_count() const { return sessions_.size(); }
  // The pools a session has open, in all.
  std::size_t pool_count(const std::string& session_id) const;
  bool has_pool(const std::string& session_id, const std::string& database) const {
    return pools_.contains(postgres_pool_key(session_id, database));
  }

  // disconnect removes every pool of the session from the map, then closes
  // them outside the map's lock; run_query_json's rows go from the client's
  // single-row results straight into the reply; open_tab_connection opens
  // with the session's options in DATABASE (blank: the default one),
  // outside every pool.
  DV_DB_SESSION_OVERRIDES;

  DbResult<std::unique_ptr<LeasedConnection>> lease_connection(const ConnectionHandle& h,
                                                               const OptText& database) override;
  DbResult<bool> stream_table_rows(const ConnectionHandle& h, const TableDataQuery& query, RowPageSink& sink) override;
  bool streams_query_rows() const override { return true; }
  DbResult<bool> stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                   std::size_t page_rows, RowPageSink& sink) override;
  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;
  // Holds two connections for the job: each batch commits on one while the
  // next is written on the other. Whether COPY fits the table is asked at
  // the job's first batch only.
  DbResult<void> apply_job_batch(const ConnectionHandle& h, const std::string& database, const std::string& table,
                                 const std::vector<DataChange>& changes, std::unique_ptr<BatchNotes>& notes,
                                 const BatchCommitted& committed) override;

 private:
  // Drops or closes them outside the map's lock.
  std::vector<std::pair<std::string, std::shared_ptr<PostgresPool>>> take_session_pools(const std::string& id);

  LockedMap<std::shared_ptr<PostgresSessionEntry>> sessions_;
  // By postgres_pool_key.
  mutable LockedMap<std::shared_ptr<PostgresPool>> pools_;
};

}  // namespace dv::db::postgres
