// A long job's batches into one table. The job holds its connections, so
// the pool's test and the table's question (the connection's sql_mode, the
// table's engine) come once a connection instead of at every batch, and a
// batch commits on one connection while the next is written on the other.
#include <future>

#include "core/runtime.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_load_data.h"
#include "db/mysql/mysql_table_writes.h"

namespace dv::db::mysql {

namespace {

// One connection the job holds, between batches in a transaction of its own
// that holds nothing yet.
struct JobConnection {
  MysqlPool::Lease lease;
  MysqlTableWrites known;  // rows_together asked when it was taken
  std::set<std::string> loadable;  // mysql_loadable_columns, asked then when rows go together
  bool begun = false;
};

// How a batch's commit ended, and whether the connection then began the
// transaction of its next batch.
struct CommitOutcome {
  std::optional<std::string> error;
  bool begun = false;
};

class MysqlBatchNotes final : public BatchNotes {
 public:
  // A commit still under way is waited for: it uses a held connection.
  ~MysqlBatchNotes() override {
    if (committing_.valid()) committing_.wait();
  }

  DbResult<void> settle(const BatchCommitted& committed) override {
    if (!committing_.valid()) return {};
    CommitOutcome done = committing_.get();
    JobConnection& on = held_[committing_on_];
    if (done.error) {
      on = JobConnection{};
      return db_fail(DbError::query(std::move(*done.error)));
    }
    on.begun = done.begun;
    committed(committing_written_);
    return {};
  }

  // The connection for the next batch, after the batch before is told or
  // while it still commits on the other connection.
  DbResult<JobConnection*> next(const std::shared_ptr<MysqlPool>& pool, const std::string& database,
                                const std::string& table, const BatchCommitted& committed) {
    if (pool != pool_) {
      // Disconnected and connected again since the last batch: the held
      // connections were the old session's.
      if (auto settled = settle(committed); !settled) return db_fail(std::move(settled).error());
      for (auto& j : held_) j = JobConnection{};
      pool_ = pool;
    }
    if (committing_.valid() && !second_refused_) {
      // The second connection only if the pool has one to spare now.
      auto other = take(1 - last_, false, database, table);
      if (other) {
        last_ = 1 - last_;
        return *other;
      }
      second_refused_ = true;
    }
    if (auto settled = settle(committed); !settled) return db_fail(std::move(settled).error());
    auto same = take(last_, true, database, table);
    if (!same) return db_fail(DbError::query(std::move(same).error()));
    return *same;
  }

  // Commits the batch of WRITTEN rows on the last connection taken, on a
  // worker thread, and begins its next transaction there.
  void commit_later(std::uint64_t written) {
    std::promise<CommitOutcome> promise;
    committing_ = promise.get_future();
    committing_on_ = last_;
    committing_written_ = written;
    Runtime::global().spawn([&c = *held_[last_].lease, promise = std::move(promise)]() mutable {
      CommitOutcome out;
      if (!c.run_plain("COMMIT"))
        out.error = c.error();
      else
        out.begun = c.run_plain("BEGIN");
      promise.set_value(std::move(out));
    });
  }

 private:
  // Connection AT, taken from the pool (waiting for one when WAIT) when
  // it has none or the server hung up on it since its last batch.
  dv::Expected<JobConnection*> take(std::size_t at, bool wait, const std::string& database, const std::string& table) {
    JobConnection& j = held_[at];
    if (j.lease.get() && j.lease->hung_up()) {
      j.lease.discard();
      j = JobConnection{};
    }
    if (j.lease.get()) return &j;
    auto lease = wait ? pool_->acquire() : pool_->pool().acquire_until(MysqlPool::Pool::Clock::now());
    if (!lease) return dv::unexpected(std::move(lease).error());
    j.lease = std::move(*lease);
    j.known.rows_together = mysql_inserts_fail_alike(*j.lease, database, table);
    if (*j.known.rows_together) j.loadable = mysql_loadable_columns(*j.lease, database, table);
    return &j;
  }

  std::shared_ptr<MysqlPool> pool_;
  JobConnection held_[2];
  std::size_t last_ = 0;  // the connection of the last batch
  bool second_refused_ = false;  // the pool had no second connection to spare
  std::future<CommitOutcome> committing_;  // a batch's commit, on held_[committing_on_]
  std::size_t committing_on_ = 0;
  std::uint64_t committing_written_ = 0;
};

}  // namespace

DbResult<void> MysqlEngine::apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                            const std::string& table, const std::vector<DataChange>& changes,
                                            std::unique_ptr<BatchNotes>& notes, const BatchCommitted& committed) {
  auto* mine = &job_notes<MysqlBatchNotes>(notes);
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) {
    if (auto settled = mine->settle(committed); !settled) return settled;
    return db_fail(std::move(pool).error());
  }
  auto taken = mine->next(*pool, database, table, committed);
  if (!taken) return db_fail(std::move(taken).error());
  JobConnection& j = **taken;
  MysqlConnection& c = *j.lease;
  // Rolled back on that connection before it serves anything else; what a
  // table without transactions kept is told.
  std::uint64_t written = 0;
  auto roll_back = [&](std::string text) -> DbResult<void> {
    if (c.run_plain("ROLLBACK")) {
      text += mysql_kept_writes(c, database, table, written);
    } else {
      j.lease.discard();
      j = JobConnection{};
    }
    return db_fail(DbError::query(std::move(text)));
  };
  if (!j.begun && !c.run_plain("BEGIN")) {
    std::string text = c.error();
    j = JobConnection{};
    if (auto settled = mine->settle(committed); !settled) return settled;
    return db_fail(DbError::query(std::move(text)));
  }
  j.begun = false;
  // Loaded from the batch's buffer when every row goes in cleanly; else
  // undone and written row by row, where a refusal names its row.
  std::optional<std::string> failed;
  std::optional<std::size_t> refused;
  const auto loaded = j.known.rows_together.value_or(false)
                          ? mysql_load_rows(c, mysql_family(h), database, table, changes, j.loadable, written)
                          : LoadOutcome::unsuitable;
  // A server that refuses the statement refuses it at every batch.
  if (loaded == LoadOutcome::failed) j.loadable.clear();
  const bool undo = loaded == LoadOutcome::refused || loaded == LoadOutcome::failed;
  if (undo && (c.lost() || !c.run_plain("ROLLBACK") || !c.run_plain("BEGIN"))) {
    failed = c.error();
  } else if (loaded != LoadOutcome::loaded) {
    failed = mysql_write_changes(c, mysql_family(h), database, table, changes, j.known, written, &refused);
  }
  // The batch before is told first; when its commit failed, this one is
  // not kept.
  if (auto before = mine->settle(committed); !before) return roll_back(before.error().detail());
  if (failed) {
    mine->refused_change = refused;
    return roll_back(std::move(*failed));
  }
  if (j.known.rows_together.value_or(false)) {
    // A refusal of a row is met at its statement; a transactional table
    // keeps nothing of a batch whose commit fails, nor of the next batch,
    // which waits for this commit before it commits.
    mine->commit_later(written);
    return {};
  }
  if (!c.run_plain("COMMIT")) return roll_back(c.error());
  committed(written);
  return {};
}

}  // namespace dv::db::mysql
