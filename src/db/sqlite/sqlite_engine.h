// The SQLite engine: sessions over database files or an in-memory database.
// A session has exactly one database, so the database arguments of the
// operation set are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/locked_map.h"
#include "db/session_overrides.h"
#include "db/sqlite/sqlite_pool.h"
#include "db/traits.h"

namespace dv::db::sqlite {

// What connect reads of a profile.
struct SqliteConnectRequest {
  std::string id;                       // empty: a new random UUID
  std::optional<std::string> database;  // the file path; blank: in memory
  std::optional<std::string> password;  // the key pragma, when not empty
  std::uint32_t timeout = 0;            // seconds; at least 3 are used
};

class SqliteEngine final : public DbConnection {
 public:
  SqliteEngine() = default;

  // open_tab_connection of a file: a connection of the tab's own; in
  // memory: the one connection.
  DV_DB_SESSION_OVERRIDES;

  DbResult<ConnectionHandle> connect_request(const SqliteConnectRequest& request);
  DbResult<std::shared_ptr<SqlitePool>> sqlite_pool_for_session(const std::string& session_id) const;
  // The path a session was opened on (":memory:" for the in-memory one).
  std::optional<std::string> path_of(const std::string& session_id) const { return paths_.get(session_id); }
  std::size_t session_count() const { return pools_.size(); }

  DbResult<std::unique_ptr<LeasedConnection>> lease_connection(const ConnectionHandle& h,
                                                               const OptText& database) override;
  bool streams_query_rows() const override { return true; }
  DbResult<bool> stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                   std::size_t page_rows, RowPageSink& sink) override;
  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;
  // Holds one connection of a file for the job, its rollback journal kept
  // between the batches' commits.
  DbResult<void> apply_job_batch(const ConnectionHandle& h, const std::string& database, const std::string& table,
                                 const std::vector<DataChange>& changes, std::unique_ptr<BatchNotes>& notes,
                                 const BatchCommitted& committed) override;

 private:
  LockedMap<std::string> paths_;
  LockedMap<std::shared_ptr<SqlitePool>> pools_;
};

}  // namespace dv::db::sqlite
