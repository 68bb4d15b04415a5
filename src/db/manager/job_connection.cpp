/*
 * Hands a long job one connection from a MySQL session's pool and runs its statements there.
 * lease_job_connection checks the kind, finds the pool and acquires the lease; the wrapper owns it
 * from then on and turns the driver's error texts into query errors.
 */
#include "db/manager/job_connection.h"

#include <mysql.h>

#include "db/manager/manager.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"

namespace dv::db {

namespace {

class MysqlJobConnection final : public JobConnection {
 public:
  explicit MysqlJobConnection(MysqlPool::Lease lease) : lease_(std::move(lease)) {}
  // The body runs before the lease_ member is destroyed, so the lease is already discarded when
  // its own destructor comes.
  ~MysqlJobConnection() override { lease_.discard(); }

  DbResult<QueryResult> run_query(const std::string& sql) override {
    QueryResult result;
    auto ran = mysql_run_prepared(*lease_, sql, &result);
    if (!ran) return db_fail(DbError::query(std::move(ran).error()));
    // The count of rows read stands in for affected rows: 12 rows give 12.
    result.affected_rows = result.rows.size();
    return result;
  }
  DbResult<ExecResult> execute(const std::string& sql) override {
    MysqlConnection& c = *lease_;
    if (!c.run_plain(sql)) return db_fail(DbError::query(c.error()));
    // Read straight after the statement, as the client library keeps this count for the latest
    // statement alone.
    return ExecResult{static_cast<std::uint64_t>(mysql_affected_rows(c.raw())), std::nullopt};
  }
  DbResult<void> stream_rows(const std::string& sql, std::size_t page_rows, RowPageSink& sink) override {
    auto read = mysql_stream_rows(*lease_, sql, page_rows, sink);
    if (!read) return db_fail(DbError::query(std::move(read).error()));
    return {};
  }

 private:
  MysqlPool::Lease lease_;
};

}  // namespace

DbResult<std::unique_ptr<JobConnection>> lease_job_connection(DbManager& manager, const ConnectionHandle& h) {
  auto kind = manager.lookup_engine_kind(h.session_id);
  if (!kind) return db_fail(std::move(kind).error());
  // Another kind gives null without a cast, and both cases end in the same refusal.
  auto* engine = *kind == EngineKind::Mysql ? dynamic_cast<MysqlEngine*>(&manager.engine(*kind)) : nullptr;
  if (!engine) return db_fail(DbError::unknown("Bu oturumun iş bağlantısı yok"));
  auto pool = engine->mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = mysql_acquire(**pool);
  if (!lease) return db_fail(std::move(lease).error());
  return std::unique_ptr<JobConnection>(std::make_unique<MysqlJobConnection>(std::move(*lease)));
}

}  // namespace dv::db
