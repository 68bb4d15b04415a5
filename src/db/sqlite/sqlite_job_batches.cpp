// A long job's batches into one table of a SQLite file. The job holds one
// connection, and where its rollback journal is made and deleted at every
// commit, the journal stays for the job with its header cleared instead
// (journal_mode PERSIST on that connection only, DELETE again when the job
// gives the connection back). A commit is as durable: the cleared header is
// synced before the commit returns. What a batch saves is making a new
// journal file and removing it, which the file system writes through its
// own journal.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/sqlite_table_writes.h"
#include "db/sqlite/statement.h"

namespace dv::db::sqlite {

namespace {

// The journal mode PRAGMA answers, as SQLite writes it; none when it fails.
std::optional<std::string> journal_mode(DatabaseHandle& db, const char* pragma) {
  auto st = Statement::prepare(db, pragma);
  if (!st) return std::nullopt;
  auto step = st->step();
  if (!step || *step != Statement::Step::Row) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(st->raw(), 0);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text));
}

class SqliteBatchNotes final : public BatchNotes {
 public:
  ~SqliteBatchNotes() override { give_back(); }

  // The job's connection to POOL's file, or none where the batches go as
  // any other call's: an in-memory database's one connection is not held,
  // and a journal mode other than DELETE is left as it is.
  DbResult<DatabaseHandle*> connection(const std::shared_ptr<SqlitePool>& pool) {
    if (pool != pool_) {
      give_back();
      pool_ = pool;
      plain_ = pool->in_memory();
    }
    if (plain_ || lease_.get()) return lease_.get();
    auto taken = pool_->acquire();
    if (!taken) return db_fail(DbError::query(std::move(taken).error()));
    lease_ = std::move(*taken);
    if (journal_mode(*lease_, "PRAGMA journal_mode") == "delete" &&
        journal_mode(*lease_, "PRAGMA journal_mode = PERSIST") == "persist") {
      persisted_ = true;
    } else {
      give_back();
      plain_ = true;
    }
    return lease_.get();
  }

 private:
  // The connection goes back to the pool in the journal mode it came in, or
  // is closed.
  void give_back() {
    if (persisted_ && journal_mode(*lease_, "PRAGMA journal_mode = DELETE") != "delete") lease_.discard();
    persisted_ = false;
    lease_ = SqlitePool::Lease{};
  }

  std::shared_ptr<SqlitePool> pool_;
  SqlitePool::Lease lease_;
  bool persisted_ = false;  // the held connection's journal is PERSIST for the job
  bool plain_ = false;      // the batches take a connection of the pool each
};

}  // namespace

DbResult<void> SqliteEngine::apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                             const std::string& table, const std::vector<DataChange>& changes,
                                             std::unique_ptr<BatchNotes>& notes, const BatchCommitted& committed) {
  auto* mine = &job_notes<SqliteBatchNotes>(notes);
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto db = mine->connection(*pool);
  if (!db) return db_fail(std::move(db).error());
  const std::vector<DataChangeSet> sets{DataChangeSet{table, changes}};
  auto n = *db ? sqlite_write_change_sets(**db, sets, &mine->refused_change) : apply_data_change_sets(h, database, sets);
  if (!n) return db_fail(std::move(n).error());
  committed(n->empty() ? 0 : n->front());
  return {};
}

}  // namespace dv::db::sqlite
