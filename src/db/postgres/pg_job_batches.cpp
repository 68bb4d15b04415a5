// A long job's batches into one table. The job holds its connections, so
// the pool's test comes once a connection instead of at every batch, and a
// batch commits on one connection while the next is written on the other.
#include <future>

#include "core/runtime.h"
#include "db/postgres/postgres_engine.h"
#include "db/postgres/table_writes.h"

namespace dv::db {

namespace {

class PgBatchNotes final : public BatchNotes {
 public:
  // A commit still under way is waited for: it uses a held connection.
  ~PgBatchNotes() override {
    if (committing_.valid()) committing_.wait();
  }

  DbResult<void> settle(const BatchCommitted& committed) override {
    if (!committing_.valid()) return {};
    std::optional<std::string> error = committing_.get();
    if (error) {
      // A failed COMMIT ended its transaction; the pool's reset checks the rest.
      held_[committing_on_] = PostgresPool::Lease{};
      return db_fail(DbError::query(std::move(*error)));
    }
    committed(committing_written_);
    return {};
  }

  // The connection for the next batch, after the batch before is told or
  // while it still commits on the other connection.
  DbResult<PgConnection*> next(const std::shared_ptr<PostgresPool>& pool, const BatchCommitted& committed) {
    if (pool != pool_) {
      // Disconnected and connected again since the last batch: the held
      // connections were the old session's.
      if (auto settled = settle(committed); !settled) return db_fail(std::move(settled).error());
      for (auto& lease : held_) lease = PostgresPool::Lease{};
      pool_ = pool;
    }
    if (committing_.valid() && !second_refused_) {
      // The second connection only if the pool has one to spare now.
      if (auto other = take(1 - last_, false)) {
        last_ = 1 - last_;
        return *other;
      }
      second_refused_ = true;
    }
    if (auto settled = settle(committed); !settled) return db_fail(std::move(settled).error());
    auto same = take(last_, true);
    if (!same) return db_fail(DbError::query(std::move(same).error()));
    return *same;
  }

  // Commits the batch of WRITTEN rows on the last connection taken, on a
  // worker thread.
  void commit_later(std::uint64_t written) {
    std::promise<std::optional<std::string>> promise;
    committing_ = promise.get_future();
    committing_on_ = last_;
    committing_written_ = written;
    Runtime::global().spawn([&c = *held_[last_], promise = std::move(promise)]() mutable {
      promise.set_value(c.run_plain("COMMIT") ? std::nullopt : std::optional<std::string>(c.error()));
    });
  }

  // The connection of the last batch, given back to the pool (which rolls
  // back what it holds) when it cannot be rolled back here.
  void drop_last() { held_[last_] = PostgresPool::Lease{}; }

  PgCopyTargets copy_targets;

 private:
  // Connection AT, taken from the pool (waiting for one when WAIT) when it
  // has none or the server ended it since its last batch.
  dv::Expected<PgConnection*> take(std::size_t at, bool wait) {
    PostgresPool::Lease& lease = held_[at];
    if (lease.get() && lease->hung_up()) {
      lease.discard();
      lease = PostgresPool::Lease{};
    }
    if (!lease.get()) {
      auto taken = wait ? pool_->acquire() : pool_->pool().acquire_until(PostgresPool::Pool::Clock::now());
      if (!taken) return dv::unexpected(std::move(taken).error());
      lease = std::move(*taken);
    }
    return &*lease;
  }

  std::shared_ptr<PostgresPool> pool_;
  PostgresPool::Lease held_[2];
  std::size_t last_ = 0;  // the connection of the last batch
  bool second_refused_ = false;  // the pool had no second connection to spare
  std::future<std::optional<std::string>> committing_;  // a batch's COMMIT on held_[committing_on_]
  std::size_t committing_on_ = 0;
  std::uint64_t committing_written_ = 0;
};

}  // namespace

DbResult<void> PostgresEngine::apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                               const std::string& table, const std::vector<DataChange>& changes,
                                               std::unique_ptr<BatchNotes>& notes, const BatchCommitted& committed) {
  auto* mine = dynamic_cast<PgBatchNotes*>(notes.get());
  if (!mine) {
    notes = std::make_unique<PgBatchNotes>();
    mine = static_cast<PgBatchNotes*>(notes.get());
  }
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) {
    if (auto settled = mine->settle(committed); !settled) return settled;
    return db_fail(std::move(pool).error());
  }
  auto taken = mine->next(*pool, committed);
  if (!taken) return db_fail(std::move(taken).error());
  PgConnection& c = **taken;
  auto n = pg_write_change_sets(c, {DataChangeSet{table, changes}}, mine->copy_targets, false);
  // The batch before is told first; when its commit failed, this one is
  // not kept.
  if (auto before = mine->settle(committed); !before) {
    if (n && !c.run_plain("ROLLBACK")) mine->drop_last();
    return before;
  }
  if (!n) return db_fail(std::move(n).error());
  const std::uint64_t written = n->empty() ? 0 : n->front();
  if (c.transaction_status() == PQTRANS_IDLE) {
    committed(written);  // nothing was begun
    return {};
  }
  mine->commit_later(written);
  return {};
}

}  // namespace dv::db
