/*
 * Opens connections with a pool's options but outside the pool, and wraps them for long jobs.
 * mysql_open_outside does the opening, switches on multiple statements if asked and selects the
 * database; mysql_open_job_connection puts the result into an object that owns it and closes it
 * when destroyed.
 */
#include "db/mysql/mysql_job_connection.h"

#include "db/mysql/mysql_statements.h"

namespace dv::db::mysql {

namespace {

class MysqlJobConnection final : public JobConnection {
 public:
  explicit MysqlJobConnection(std::unique_ptr<MysqlConnection> c) : c_(std::move(c)) {}
  DbResult<QueryResult> run_query(const std::string& sql) override {
    QueryResult result;
    auto ran = mysql_run_prepared(*c_, sql, &result);
    if (!ran) return db_fail(DbError::query(std::move(ran).error()));
    // Counts the rows returned, not rows changed: a SELECT of 3 rows reports 3, a statement
    // without a result set 0.
    result.affected_rows = result.rows.size();
    return result;
  }
  // Session and transaction statements, by the text protocol.
  DbResult<ExecResult> execute(const std::string& sql) override {
    if (!c_->run_plain(sql)) return db_fail(DbError::query(c_->error()));
    // Read before anything else runs on this handle, as the count belongs to its latest statement.
    return ExecResult{static_cast<std::uint64_t>(mysql_affected_rows(c_->raw())), std::nullopt};
  }
  DbResult<void> stream_rows(const std::string& sql, RowValueSink& sink) override {
    // Only an error fails here. A sink that stopped early gives false, which also returns success,
    // so the caller has to know from its sink that rows are missing.
    auto ran = mysql_stream_values(*c_, sql, sink);
    if (!ran) return db_fail(DbError::query(std::move(ran).error()));
    return {};
  }

 private:
  std::unique_ptr<MysqlConnection> c_;
};

}  // namespace

DbResult<std::unique_ptr<MysqlConnection>> mysql_open_outside(MysqlPool& pool, const OptText& database,
                                                              bool multi_statements) {
  // The options can still be read after the pool is closed, so without this test a closed session
  // could open new connections.
  if (pool.pool().is_closed()) return db_fail(DbError::connection(pool_closed_text()));
  auto opened = MysqlConnection::open(pool.options());
  if (!opened) return db_fail(DbError::connection(std::move(opened).error()));
  if (multi_statements && mysql_set_server_option((*opened)->raw(), MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0)
    return db_fail(DbError::connection(mysql_error((*opened)->raw())));
  // On failure the unique_ptr closes the new connection on return; none is handed out in the wrong
  // database.
  if (auto used = mysql_use_database(**opened, database); !used) return db_fail(std::move(used).error());
  return std::move(*opened);
}

DbResult<std::unique_ptr<JobConnection>> mysql_open_job_connection(MysqlPool& pool, const OptText& database,
                                                                   bool multi_statements) {
  auto opened = mysql_open_outside(pool, database, multi_statements);
  if (!opened) return db_fail(std::move(opened).error());
  return std::unique_ptr<JobConnection>(std::make_unique<MysqlJobConnection>(std::move(*opened)));
}

}  // namespace dv::db::mysql
