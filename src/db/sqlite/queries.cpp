// The user's own SQL: run_query, execute and execute_batch.
#include "db/sqlite/run_text.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db::sqlite {

DbResult<QueryResult> SqliteEngine::run_query(const ConnectionHandle& h, const std::string& sql, const OptText&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  // The clock starts before the lease is taken, so execution_time_ms includes the wait for a
  // connection.
  const auto start = std::chrono::steady_clock::now();
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  QueryResult r;
  if (auto done = collect_rows(**lease, sql, r); !done) return db_fail(DbError::query(std::move(done).error()));
  r.execution_time_ms = elapsed_ms(start);
  return r;
}

DbResult<ExecResult> SqliteEngine::execute(const ConnectionHandle& h, const std::string& sql, const OptText&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  auto r = exec_text(**lease, sql);
  if (!r) return db_fail(DbError::query(std::move(r).error()));
  return *r;
}

// The whole batch runs on one lease, because a transaction belongs to its connection. Each entry
// gives one result; an entry that holds several statements gets their counts added up. Without
// in_transaction, what ran before a failing entry stays applied, though the caller receives only
// the error.
DbResult<std::vector<ExecResult>> SqliteEngine::execute_batch(const ConnectionHandle& h,
                                                              const std::vector<std::string>& statements,
                                                              const OptText&, bool in_transaction) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query("Bağlantı havuzundan bağlantı alınamadı: " + std::move(lease).error()));
  DatabaseHandle& db = **lease;

  if (in_transaction) {
    if (auto b = db.exec("BEGIN"); !b) return db_fail(DbError::query("Transaction başlatılamadı: " + b.error()));
  }
  std::vector<ExecResult> results;
  results.reserve(statements.size());
  // If an entry ends the transaction itself, the entries after it commit on their own: in INSERT,
  // COMMIT, INSERT, failing, the first INSERT stays.
  for (const auto& sql : statements) {
    auto r = exec_text(db, sql);
    if (!r) {
      // The statement may itself have ended the transaction; a failing
      // rollback changes nothing then.
      if (in_transaction && db.in_transaction()) (void)db.exec("ROLLBACK");
      // The message is already held in r, so the rollback above cannot replace it.
      return db_fail(DbError::query(std::move(r).error()));
    }
    results.push_back(*r);
  }
  // A COMMIT or ROLLBACK among the statements has already ended the
  // transaction; committing again would report an error for work that is
  // already applied.
  if (in_transaction && db.in_transaction()) {
    if (auto c = db.exec("COMMIT"); !c) {
      // A failed COMMIT can leave the transaction open, for instance when the database is busy;
      // without this rollback the connection would leave this call with it still open.
      if (db.in_transaction()) (void)db.exec("ROLLBACK");
      return db_fail(DbError::query("Commit hatası: " + c.error()));
    }
  }
  return results;
}

namespace {

// Keeps one connection for as long as the object lives, so a transaction or temporary table made
// by one call is there for the next.
class SqliteLease final : public LeasedConnection {
 public:
  explicit SqliteLease(SqlitePool::Lease lease) : lease_(std::move(lease)) {}
  // Unlike the engine's run_query, this does not set execution_time_ms.
  DbResult<QueryResult> run_query(const std::string& sql) override {
    QueryResult r;
    if (auto done = collect_rows(*lease_, sql, r); !done) return db_fail(DbError::query(std::move(done).error()));
    return r;
  }
  DbResult<ExecResult> execute(const std::string& sql) override {
    auto r = exec_text(*lease_, sql);
    if (!r) return db_fail(DbError::query(std::move(r).error()));
    return *r;
  }

 private:
  SqlitePool::Lease lease_;
};

}  // namespace

// The caller owns the result and holds its connection until destroying it. An in-memory database
// has a single connection, so a long-held lease keeps the session's other calls from getting one.
DbResult<std::unique_ptr<LeasedConnection>> SqliteEngine::lease_connection(const ConnectionHandle& h, const OptText&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query("Bağlantı havuzundan bağlantı alınamadı: " + std::move(lease).error()));
  return std::unique_ptr<LeasedConnection>(std::make_unique<SqliteLease>(std::move(*lease)));
}

}  // namespace dv::db::sqlite
