// A long job's batches into one table. The job holds two connections, so
// the pool's test comes once a connection instead of at every batch, and a
// batch's rows go in on one while those of the batch before still go in or
// commit on the other: the server's own work on a batch (parsing its rows,
// the indexes, the commit's flush) is most of a batch's time.
//
// A key in both batches may be taken first by the later one, while the
// earlier batch has not yet come to its own copy: the earlier then waits on
// the later at the server while the later waits here for the earlier's
// commit, a wait no server sees. The later batch, waiting, asks whether the
// earlier one waits on it, and if so rolls back and writes its rows again
// once the earlier has committed: its copy of the key is then refused with
// the row's own text, as one batch after the other would be.
#include <chrono>
#include <deque>
#include <future>
#include <string_view>

#include "core/runtime.h"
#include "db/postgres/postgres_engine.h"
#include "db/postgres/table_writes.h"

namespace dv::db::postgres {

namespace {

// How a batch ended on its connection.
struct BatchOutcome {
  std::optional<DbError> error;  // its own failure, which ends the job
  std::optional<std::size_t> refused;  // the change whose row the server refused
  bool kept = false;             // committed
  bool drop = false;             // the connection is in no state to serve again
  std::uint64_t written = 0;
};

// One connection the job holds, and the batch under way on it.
struct JobConnection {
  PostgresPool::Lease lease;
  PgCopyTargets copy_targets;       // asked at this connection's first batch
  std::vector<DataChange> changes;  // the job's own copy of the batch: the job reuses its memory meanwhile
  std::future<BatchOutcome> running;
};

// Whether the session PID waits for C's open transaction to end, as a
// row or key it wants is held there (a wait for a page of the table or a
// lock of the catalogue passes by itself); a question that fails counts as
// yes, as its failure has ended that transaction.
bool waits_on(PgConnection& c, int pid) {
  const std::string text = std::to_string(pid);
  const char* values[] = {text.c_str()};
  PGresult* r = PQexecParams(c.raw(),
                             "SELECT EXISTS (SELECT FROM pg_catalog.pg_locks w JOIN pg_catalog.pg_locks h "
                             "ON h.locktype = 'transactionid' AND h.transactionid = w.transactionid AND h.granted "
                             "WHERE w.locktype = 'transactionid' AND NOT w.granted AND w.pid = $1::int "
                             "AND h.pid = pg_catalog.pg_backend_pid())",
                             1, nullptr, values, nullptr, nullptr, 0);
  const bool no = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && std::string_view(PQgetvalue(r, 0, 0)) == "f";
  PQclear(r);
  return !no;
}

// Whether the batch before has committed (BEFORE), waited for while asking
// whether its session (BEFORE_PID) waits on C's transaction: then that
// transaction is rolled back first and YIELDED set.
bool wait_before(PgConnection& c, const std::shared_future<bool>& before, int before_pid, bool& yielded) {
  if (!before.valid()) return true;
  while (!yielded && before.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (c.transaction_status() == PQTRANS_INTRANS && waits_on(c, before_pid)) {
      (void)c.run_plain("ROLLBACK");
      yielded = true;
    }
  }
  return before.get();
}

// Writes CHANGES on C and commits them once the batch before has committed
// (BEFORE: whether it did; none for the job's first), writing them again
// after that commit if the batch before waited on them, or if the server
// ended this batch to break a cycle of waits (each holding a key the other
// wants: the one before may have taken its key again, so a write again at
// once can meet the same cycle). A batch after one not kept is rolled back.
BatchOutcome write_batch(PgConnection& c, const std::string& table, const std::vector<DataChange>& changes,
                         PgCopyTargets& copy_targets, const std::shared_future<bool>& before, int before_pid) {
  BatchOutcome o;
  auto n = pg_write_change_sets(c, {DataChangeSet{table, changes}}, copy_targets, false, &o.refused);
  bool yielded = false;
  if (!n && before.valid() && pg_error_is(n.error().detail(), "40P01") && !c.lost()) {
    if (c.transaction_status() != PQTRANS_IDLE) (void)c.run_plain("ROLLBACK");
    yielded = true;
    o.refused.reset();
  }
  const bool before_kept = n || yielded ? wait_before(c, before, before_pid, yielded) : !before.valid() || before.get();
  if (yielded && before_kept) n = pg_write_change_sets(c, {DataChangeSet{table, changes}}, copy_targets, false, &o.refused);
  if (!n) {
    o.error = std::move(n).error();
  } else if (!before_kept) {
    o.drop = c.transaction_status() != PQTRANS_IDLE && !c.run_plain("ROLLBACK");
  } else if (c.transaction_status() == PQTRANS_IDLE || c.run_plain("COMMIT")) {
    o.kept = true;  // nothing begun, or committed
    o.written = n->empty() ? 0 : n->front();
  } else {
    // A failed COMMIT ended its transaction; the pool's reset checks the rest.
    o.error = DbError::query(c.error());
    o.drop = true;
  }
  return o;
}

class PgBatchNotes final : public BatchNotes {
 public:
  // A batch still under way is waited for: it uses a held connection.
  ~PgBatchNotes() override {
    for (auto& j : held_) {
      if (j.running.valid()) j.running.wait();
    }
  }

  // Every batch under way, in order; after a failure the batches behind it
  // are rolled back, and the next batch waits for none.
  DbResult<void> settle(const BatchCommitted& committed) override {
    std::optional<DbError> failed;
    while (!order_.empty()) {
      if (auto one = settle_oldest(committed); !one && !failed) failed = std::move(one).error();
    }
    if (failed) return db_fail(std::move(*failed));
    return {};
  }

  // The connection for the next batch: the other one while a batch is
  // under way on the last, once the batch before that is told.
  DbResult<JobConnection*> next(const std::shared_ptr<PostgresPool>& pool, const BatchCommitted& committed) {
    if (pool != pool_) {
      // Disconnected and connected again since the last batch: the held
      // connections were the old session's.
      if (auto settled = settle(committed); !settled) return db_fail(std::move(settled).error());
      for (auto& j : held_) j = JobConnection{};
      pool_ = pool;
    }
    if (!order_.empty() && !second_refused_) {
      const std::size_t other = 1 - last_;
      if (held_[other].running.valid()) {
        if (auto told = settle_oldest(committed); !told) {
          (void)settle(committed);
          return db_fail(std::move(told).error());
        }
      }
      // The second connection only if the pool has one to spare now.
      if (auto taken = take(other, false)) {
        last_ = other;
        return *taken;
      }
      second_refused_ = true;
    }
    if (auto settled = settle(committed); !settled) return db_fail(std::move(settled).error());
    auto same = take(last_, true);
    if (!same) return db_fail(DbError::query(std::move(same).error()));
    return *same;
  }

  // Starts J's batch of CHANGES on a worker thread; it commits after the
  // batch started before it.
  void start(JobConnection& j, const std::string& table, const std::vector<DataChange>& changes) {
    j.changes = changes;
    std::promise<bool> kept;
    std::shared_future<bool> before = std::exchange(chain_, kept.get_future().share());
    const int before_pid = order_.empty() ? 0 : PQbackendPID(held_[order_.back()].lease->raw());
    std::promise<BatchOutcome> outcome;
    j.running = outcome.get_future();
    order_.push_back(last_);
    Runtime::global().spawn([&j, table, before = std::move(before), before_pid, kept = std::move(kept),
                             outcome = std::move(outcome)]() mutable {
      BatchOutcome o = write_batch(*j.lease, table, j.changes, j.copy_targets, before, before_pid);
      kept.set_value(o.kept);
      outcome.set_value(std::move(o));
    });
  }

 private:
  // The oldest batch under way, told when kept.
  DbResult<void> settle_oldest(const BatchCommitted& committed) {
    JobConnection& j = held_[order_.front()];
    order_.pop_front();
    if (order_.empty()) chain_ = {};
    BatchOutcome o = j.running.get();
    if (o.drop) j.lease = PostgresPool::Lease{};
    if (o.error) {
      // Only the first failure is the job's: those after it are of batches not kept.
      if (!failed_) refused_change = o.refused;
      failed_ = true;
      return db_fail(std::move(*o.error));
    }
    if (o.kept) committed(o.written);
    return {};
  }

  // Connection AT, taken from the pool (waiting for one when WAIT) when it
  // has none or the server ended it since its last batch.
  dv::Expected<JobConnection*> take(std::size_t at, bool wait) {
    JobConnection& j = held_[at];
    if (j.lease.get() && j.lease->hung_up()) {
      j.lease.discard();
      j.lease = PostgresPool::Lease{};
    }
    if (!j.lease.get()) {
      auto taken = wait ? pool_->acquire() : pool_->pool().acquire_until(PostgresPool::Pool::Clock::now());
      if (!taken) return dv::unexpected(std::move(taken).error());
      j.lease = std::move(*taken);
      j.copy_targets.clear();
    }
    return &j;
  }

  std::shared_ptr<PostgresPool> pool_;
  JobConnection held_[2];
  std::size_t last_ = 0;            // the connection of the last batch
  bool second_refused_ = false;     // the pool had no second connection to spare
  bool failed_ = false;             // a batch of the job failed
  std::deque<std::size_t> order_;   // the connections of the batches under way, oldest first
  std::shared_future<bool> chain_;  // whether the last batch started is kept, none when it is told
};

}  // namespace

DbResult<void> PostgresEngine::apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                               const std::string& table, const std::vector<DataChange>& changes,
                                               std::unique_ptr<BatchNotes>& notes, const BatchCommitted& committed) {
  auto* mine = &job_notes<PgBatchNotes>(notes);
  auto pool = postgres_pool_for_database(h.session_id, database);
  if (!pool) {
    if (auto settled = mine->settle(committed); !settled) return settled;
    return db_fail(std::move(pool).error());
  }
  auto taken = mine->next(*pool, committed);
  if (!taken) return db_fail(std::move(taken).error());
  // A refusal of this batch, or of its commit, is met at a later call or at
  // settle, and ends the job there.
  mine->start(**taken, table, changes);
  return {};
}

}  // namespace dv::db::postgres
