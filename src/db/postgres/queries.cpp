// The user's own SQL: run_query, execute and execute_batch, each on the
// pool of the database the call names.
#include "db/postgres/postgres_engine.h"
#include "db/postgres/pg_statements.h"
#include "db/postgres/pg_tab_connection.h"

#include "core/text/blank.h"

namespace dv::db::postgres {

// The clock is read after the pool was found, so opening a database's pool on first use is not
// part of the measured time, while waiting for a connection is.
DbResult<QueryResult> PostgresEngine::run_query(const ConnectionHandle& h, const std::string& sql,
                                                const OptText& database) {
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  return pg_run_query(**pool, sql, nullptr, std::chrono::steady_clock::now());
}

DbResult<std::string> PostgresEngine::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                                     const OptText& database) {
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  return pg_run_query_json(**pool, sql);
}

// The statement runs in a read-only transaction, so one that writes fails here though run_query
// would take it. page_rows must be at least 1. After an error the sink may already hold earlier
// pages; true says that the rows went to the sink.
DbResult<bool> PostgresEngine::stream_query_rows(const ConnectionHandle& h, const std::string& sql,
                                                 const OptText& database, std::size_t page_rows, RowPageSink& sink) {
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  if (auto read = pg_run_query_pages(**pool, sql, page_rows, sink); !read) return db_fail(std::move(read).error());
  return true;
}

// Each call takes its own connection from the pool, and a transaction left open is rolled back
// when that connection is returned. A BEGIN here thus doesn't reach the next call; statements that
// belong together go through execute_batch or lease_connection.
DbResult<ExecResult> PostgresEngine::execute(const ConnectionHandle& h, const std::string& sql,
                                             const OptText& database) {
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  return pg_execute(**pool, sql);
}

DbResult<std::vector<ExecResult>> PostgresEngine::execute_batch(const ConnectionHandle& h,
                                                                const std::vector<std::string>& statements,
                                                                const OptText& database, bool in_transaction) {
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  return pg_execute_batch(**pool, statements, in_transaction);
}

DbResult<std::unique_ptr<LeasedConnection>> PostgresEngine::lease_connection(const ConnectionHandle& h,
                                                                             const OptText& database) {
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) return db_fail(std::move(pool).error());
  return pg_lease(**pool);
}

// Needs the session's entry but no pool, so none is opened for the database. An unknown session id
// is answered with session_not_found.
DbResult<std::unique_ptr<LeasedConnection>> PostgresEngine::open_tab_connection(const ConnectionHandle& h,
                                                                                const OptText& database) {
  auto entry = sessions_.get(h.session_id);
  if (!entry || !*entry) return db_fail(DbError::session_not_found(h.session_id));
  // A copy, so that naming another database leaves the session's own options alone. With the
  // default "app", a missing or blank name connects to "app" and "sales" to "sales".
  PostgresConnectOptions options = (*entry)->connect_options;
  options.database = database && !dv::text::is_blank(*database) ? *database : (*entry)->default_database;
  return pg_open_tab_connection(options);
}

}  // namespace dv::db::postgres
