/*
 * Serves a database session by finding its connection pool under the session id and handing the
 * work to the mysql_* functions that run on it. connect_options opens a pool and registers it, and
 * disconnect takes it out and closes it; the calls that talk to the server look it up in between,
 * so a session must be connected first. Errors of the lookup or of the work go back to the caller.
 * The map of pools is the only state the class adds.
 */
#include "db/mysql/mysql_engine.h"

#include "db/mysql/mysql_job_connection.h"
#include "db/mysql/mysql_statements.h"
#include "db/mysql/mysql_tab_connection.h"
#include "db/session_id.h"

namespace dv::db::mysql {


// The caller gets a share of the pool, so the object outlives its removal from the map for as long
// as the call runs. Look it up again for each call: a reconnect under the same id registers
// another pool.
DbResult<std::shared_ptr<MysqlPool>> MysqlEngine::mysql_pool_for_session(const std::string& session_id) const {
  auto pool = pools_.get(session_id);
  if (!pool) return db_fail(DbError::session_not_found(session_id));
  return std::move(*pool);
}

DbResult<ConnectionHandle> MysqlEngine::connect_options(const MysqlConnectOptions& options,
                                                        const std::string& profile_id) {
  auto pool = MysqlPool::open(options);
  if (!pool) return db_fail(DbError::connection(std::move(pool).error()));
  ConnectionHandle h;
  {
    // A failed query, an empty result or a first cell that is not text leaves server_version as
    // the handle was made, and connecting still succeeds.
    auto version = mysql_run_query(**pool, "SELECT VERSION()", std::nullopt);
    if (version && !version->rows.empty() && !version->rows[0].empty()) {
      if (auto* text = std::get_if<std::string>(&version->rows[0][0])) h.server_version = *text;
    }
  }
  // Reached only once the new pool is open: a failed attempt has returned above, and a pool
  // already registered for the same profile stays in use.
  h.session_id = session_id_for(profile_id);
  // A pool replaced here is dropped, not closed: its connections close as
  // their last users release them.
  pools_.put(h.session_id, std::move(*pool));
  h.connected_at_ms = now_unix_ms();
  return h;
}

DbResult<void> MysqlEngine::disconnect(const ConnectionHandle& h) {
  // An id that is not in the map, as on a second disconnect, closes nothing and still counts as
  // success.
  auto pool = pools_.take(h.session_id);
  if (pool && *pool) (*pool)->close();  // the map's lock is no longer held
  return {};
}

bool MysqlEngine::ping(const ConnectionHandle& h) {
  auto pool = mysql_pool_for_session(h.session_id);
  // An unknown session and a failed query both answer false; the reason is not passed on.
  if (!pool) return false;
  // Any connection will do: one in some database answers as well.
  return mysql_select(**pool, "SELECT 1", {}).has_value();
}

DbResult<QueryResult> MysqlEngine::run_query(const ConnectionHandle& h, const std::string& sql,
                                             const OptText& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_run_query(**pool, sql, database);
}

DbResult<std::string> MysqlEngine::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                                 const OptText& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_run_query_json(**pool, sql, database);
}

DbResult<bool> MysqlEngine::stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                              std::size_t page_rows, RowPageSink& sink) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  // Success is reported as true and carries no row count; the rows themselves go to the sink.
  if (auto read = mysql_run_query_pages(**pool, sql, database, page_rows, sink); !read) {
    return db_fail(std::move(read).error());
  }
  return true;
}

DbResult<ExecResult> MysqlEngine::execute(const ConnectionHandle& h, const std::string& sql,
                                          const OptText& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_execute(**pool, sql, database);
}

DbResult<std::vector<ExecResult>> MysqlEngine::execute_batch(const ConnectionHandle& h,
                                                             const std::vector<std::string>& statements,
                                                             const OptText& database, bool in_transaction) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_execute_batch(**pool, statements, database, in_transaction);
}

DbResult<std::unique_ptr<LeasedConnection>> MysqlEngine::lease_connection(const ConnectionHandle& h,
                                                                          const OptText& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_lease(**pool, database);
}

DbResult<std::unique_ptr<LeasedConnection>> MysqlEngine::open_tab_connection(const ConnectionHandle& h,
                                                                             const OptText& database) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_open_tab_connection(**pool, database);
}

DbResult<std::unique_ptr<JobConnection>> MysqlEngine::open_job_connection(const ConnectionHandle& h,
                                                                          const OptText& database,
                                                                          bool multi_statements) {
  // The pool lends only its options and its closed check here. The connection belongs to the
  // returned object, so a later disconnect of the session does not close it.
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_open_job_connection(**pool, database, multi_statements);
}

DbResult<void> MysqlEngine::run_query_values(const ConnectionHandle& h, const std::string& sql,
                                             const OptText& database, RowValueSink& sink) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  return mysql_run_query_values(**pool, sql, database, sink);
}

// Answers an empty list without looking the session up, so an unknown session gets no error
// either.
DbResult<std::vector<DiagramEntry>> MysqlEngine::list_diagrams(const ConnectionHandle&, const std::string&) {
  return std::vector<DiagramEntry>{};
}

}  // namespace dv::db::mysql
