// A query tab's connection of its own on a SQLite session.
//
// A file gets a connection of the tab's own, opened as the pool opens its
// connections. An in-memory database is one connection and dies with it, so
// there the tab runs on the pool's one connection, taken for each call; as
// the pool never rolls that connection back, the tab's transaction carries
// from call to call as on a connection of its own (the tree and the grid
// see it, being on the same database).
#include <mutex>

#include "db/traits.h"
#include "db/sqlite/run_text.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db::sqlite {

namespace {

class SqliteTabConnection final : public LeasedConnection {
 public:
  explicit SqliteTabConnection(std::unique_ptr<DatabaseHandle> own) : own_(std::move(own)) {}
  explicit SqliteTabConnection(std::shared_ptr<SqlitePool> pool) : pool_(std::move(pool)) {}

  DbResult<QueryResult> run_query(const std::string& sql) override {
    const auto start = std::chrono::steady_clock::now();
    QueryResult r;
    auto done = on_connection([&](DatabaseHandle& db) { return collect_rows(db, sql, r); });
    if (!done) return db_fail(DbError::query(std::move(done).error()));
    r.execution_time_ms = elapsed_ms(start);
    return r;
  }

  // run_query's result written as each row is stepped, as run_query_json
  // writes it: the cells are never held beside the text.
  DbResult<std::uint64_t> run_query_text(const std::string& sql, std::string_view, std::size_t max_rows,
                                         bool& truncated, StreamedRows& rows) override {
    truncated = false;
    std::uint64_t changed = 0;
    std::uint64_t seen = 0;
    auto done = on_connection([&](DatabaseHandle& db) {
      return for_each_counted_statement(db, sql, changed, [&](Statement& st) {
        return write_statement_rows(rows.text(), rows, st, max_rows, seen, truncated);
      });
    });
    if (!done) return db_fail(DbError::query(std::move(done).error()));
    return seen == 0 ? changed : seen;
  }

  DbResult<ExecResult> execute(const std::string& sql) override {
    auto r = on_connection([&](DatabaseHandle& db) { return exec_text(db, sql); });
    if (!r) return db_fail(DbError::query(std::move(r).error()));
    return *r;
  }

  // A stop between two calls has nothing to end; the next call runs.
  bool cancel() override {
    std::lock_guard lock(mutex_);
    if (running_) running_->request_stop();
    return true;
  }

  std::optional<bool> in_transaction() override {
    if (own_) return own_->in_transaction();
    auto lease = pool_->acquire();
    if (!lease) return std::nullopt;
    return (*lease)->in_transaction();
  }

 private:
  // RUN on the tab's connection, which a cancel() meanwhile stops.
  template <class Run>
  auto on_connection(Run&& run) -> decltype(run(std::declval<DatabaseHandle&>())) {
    if (own_) return running_on(*own_, run);
    auto lease = pool_->acquire();
    if (!lease) return dv::unexpected(std::move(lease).error());
    return running_on(**lease, run);
  }

  template <class Run>
  auto running_on(DatabaseHandle& db, Run& run) -> decltype(run(db)) {
    {
      std::lock_guard lock(mutex_);
      db.clear_stop();
      running_ = &db;
    }
    auto result = run(db);
    // Cleared before the connection can go back to the pool, so a late stop
    // never reaches what the pool runs next.
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    db.clear_stop();
    return result;
  }

  std::unique_ptr<DatabaseHandle> own_;
  std::shared_ptr<SqlitePool> pool_;
  std::mutex mutex_;
  DatabaseHandle* running_ = nullptr;
};

}  // namespace

DbResult<std::unique_ptr<LeasedConnection>> SqliteEngine::open_tab_connection(const ConnectionHandle& h,
                                                                              const OptText&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  if ((*pool)->in_memory()) return std::unique_ptr<LeasedConnection>(std::make_unique<SqliteTabConnection>(*pool));
  auto db = DatabaseHandle::open((*pool)->open_options());
  if (!db) return db_fail(DbError::connection(std::move(db).error()));
  return std::unique_ptr<LeasedConnection>(std::make_unique<SqliteTabConnection>(std::move(*db)));
}

}  // namespace dv::db::sqlite
