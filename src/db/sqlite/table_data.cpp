// The data grid of a table: one page of rows, the row count under the
// grid's filter, and the grid's edits written back in one transaction.
#include <sqlite3.h>

#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "db/grid_edits/grid_edits.h"
#include "db/quoting/quoting.h"
#include "db/sqlite/run_text.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/sqlite_table_writes.h"

namespace dv::db::sqlite {
namespace {

// The filter and sort texts are the user's SQL and go in as written, but
// they are pieces of one SELECT: a second statement stacked behind them
// (a "; DELETE ..." in the filter box) is refused rather than run.
dv::Expected<Statement> prepare_grid_statement(DatabaseHandle& db, const std::string& sql) {
  // Preparing compiles only the first statement and runs nothing, so a refusal here comes before
  // any SQL has taken effect. A filter of "x = 1; DELETE FROM t" leaves the DELETE and the paging
  // clause in rest.
  std::string_view rest;
  auto st = Statement::prepare(db, sql, &rest);
  if (!st) return st;
  // Trailing white space and comments pass. A bare semicolon at the end of a page's filter does
  // not: it cuts the SELECT short, and " LIMIT 100 OFFSET 0" remains as text that is no comment.
  if (!holds_no_statement(db, rest)) {
    return dv::unexpected(std::string("Filtre ve sıralama metni tek bir SQL ifadesinin parçası olmalıdır"));
  }
  return st;
}

// The grid's page of the table.
std::string page_select(const TableDataQuery& q) {
  // Only the table name is quoted here, and no database name goes in front of it. The clauses must
  // keep SQL's order of WHERE, ORDER BY, LIMIT. A limit of 100 with an offset of 200 gives the
  // third page.
  return "SELECT * FROM " + quote_identifier_by_family(ServerFlavour::Sqlite, q.table) +
         grid_user_clause(" WHERE ", q.where_clause) + grid_user_clause(" ORDER BY ", q.order_by) +
         fmt::format(" LIMIT {} OFFSET {}", q.limit, q.offset);
}

// The statements of one edit, prepared once per text for the whole call.
class StatementCache {
 public:
  // Keyed by the full SQL text, so changes of the same shape share a statement, also across the
  // sets of one write. The cache keeps a reference to the connection and must not outlive it.
  explicit StatementCache(DatabaseHandle& db) : db_(db) {}
  dv::Expected<Statement*> get(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return &it->second;
    auto st = Statement::prepare(db_, sql);
    if (!st) return dv::unexpected(std::move(st).error());
    // The pointer handed out stays valid while later statements are added, because unordered_map
    // never moves its elements when it grows.
    return &cache_.emplace(sql, std::move(*st)).first->second;
  }

 private:
  DatabaseHandle& db_;
  std::unordered_map<std::string, Statement> cache_;
};

// Runs one change; answers the rows it changed.
dv::Expected<std::uint64_t> apply_one(DatabaseHandle& db, StatementCache& cache,
                                      const std::string& quoted_table, const DataChange& c, std::size_t number) {
  // SQLite's IS treats two NULLs as equal, where = would give NULL, so a comparison with a cell
  // bound to NULL can still find its row.
  auto built = grid_change_statement(GridDialect{ServerFlavour::Sqlite, " IS ?"}, quoted_table, c);
  if (!built) return dv::unexpected(std::move(built).error());
  auto st = cache.get(built->sql);
  if (!st) return dv::unexpected(std::move(st).error());
  Statement& s = **st;
  int index = 1;
  // The cells are bound in the order of the placeholders, counted from 1. Binding does not copy
  // texts and blobs, so built and the change behind it must live until run() returns.
  for (const CellValue* cell : built->cells) {
    if (auto b = s.bind(index++, *cell); !b) return dv::unexpected(std::move(b).error());
  }
  auto run = s.run();
  // Reset comes before the error check, so the cached statement is made ready for its next use
  // whether or not the run failed.
  s.reset();
  if (!run) return dv::unexpected(std::move(run).error());
  const std::uint64_t n = db.changes();
  // The row count is known only after the change has run. Refusing here therefore relies on the
  // caller rolling the transaction back, which sqlite_write_change_sets does through its fail
  // lambda.
  if (grid_change_keyed(c) && n > 1) return dv::unexpected(grid_change_matches_many(number, c, n));
  return n;
}

// Runs inserts of the same columns one by one on the one statement of the
// first; answers the rows they added, or the failure of the change AT.
dv::Expected<std::uint64_t> insert_run(DatabaseHandle& db, StatementCache& cache,
                                       const std::string& quoted_table, std::span<const DataChange> changes,
                                       std::size_t first, std::size_t count, std::size_t& at) {
  // The text is built from the first change alone. Every later change in the run must have the
  // same columns in the same order, as its values are bound purely by position.
  auto built = grid_change_statement(GridDialect{ServerFlavour::Sqlite, " IS ?"}, quoted_table, changes[first]);
  if (!built) return dv::unexpected(std::move(built).error());
  auto st = cache.get(built->sql);
  if (!st) return dv::unexpected(std::move(st).error());
  Statement& s = **st;
  std::uint64_t total = 0;
  for (std::size_t r = first; r < first + count; ++r) {
    // Set before anything can fail for this row, so the caller learns which change was refused. It
    // counts from 0 within the whole set, not within the run.
    at = r;
    int index = 1;
    for (const ColumnValue& v : changes[r].values) {
      if (auto b = s.bind(index++, v.value); !b) return dv::unexpected(std::move(b).error());
    }
    auto run = s.run();
    s.reset();
    if (!run) return dv::unexpected(std::move(run).error());
    total += db.changes();
  }
  return total;
}

// SQL prepared as a grid statement on a connection of the session, read by
// READ while the connection is held.
template <class T, class Read>
DbResult<T> read_grid(const SqliteEngine& engine, const ConnectionHandle& h, const std::string& sql, Read&& read) {
  auto pool = engine.sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  // The statement is declared after the lease and so is finalised before the connection goes back.
  // For the same reason, READ must not return anything that still refers to the statement.
  auto st = prepare_grid_statement(**lease, sql);
  if (!st) return db_fail(DbError::query(std::move(st).error()));
  return read(*st);
}

}  // namespace

DbResult<QueryResult> SqliteEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& q) {
  // Taken before read_grid, so the reported time includes waiting for a connection and preparing
  // the statement.
  const auto start = std::chrono::steady_clock::now();
  return read_grid<QueryResult>(*this, h, page_select(q), [&](Statement& st) -> DbResult<QueryResult> {
    QueryResult r;
    if (auto done = collect_statement_rows(st, r); !done) return db_fail(DbError::query(std::move(done).error()));
    // The number of rows on this page, not in the whole table; count_table_rows answers that.
    r.affected_rows = r.rows.size();
    r.execution_time_ms = elapsed_ms(start);
    return r;
  });
}

DbResult<std::string> SqliteEngine::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& q) {
  const auto start = std::chrono::steady_clock::now();
  return read_grid<std::string>(*this, h, page_select(q), [&](Statement& st) -> DbResult<std::string> {
    std::string out;
    StreamedRows rows{out};
    if (auto done = write_statement_rows(out, rows, st); !done)
      return db_fail(DbError::query(std::move(done).error()));
    // Closes the reply text once the rows are written. On a failure above, the partly written text
    // is dropped and only the error is returned.
    rows.finish(elapsed_ms(start));
    return out;
  });
}

DbResult<std::uint64_t> SqliteEngine::count_table_rows(const ConnectionHandle& h, const std::string&,
                                                       const std::string& table, const OptText& where_clause) {
  const std::string sql = "SELECT COUNT(*) FROM " + quote_identifier_by_family(ServerFlavour::Sqlite, table) +
                          grid_user_clause(" WHERE ", where_clause);
  return read_grid<std::uint64_t>(*this, h, sql, [](Statement& st) -> DbResult<std::uint64_t> {
    auto step = st.step();
    if (!step) return db_fail(DbError::query(std::move(step).error()));
    if (*step != Statement::Step::Row) return std::uint64_t{0};
    const auto n = sqlite3_column_int64(st.raw(), 0);
    // A negative value must be caught before the cast, since -1 would turn into
    // 18446744073709551615.
    return n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(n);
  });
}

DbResult<std::uint64_t> SqliteEngine::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                           const std::string& table, const std::vector<DataChange>& changes) {
  // Comes back to this engine's apply_data_change_sets with a single set, so both entry points
  // share one write path.
  return apply_one_change_set(*this, h, database, table, changes);
}

DbResult<std::vector<std::uint64_t>> SqliteEngine::apply_data_change_sets(const ConnectionHandle& h,
                                                                         const std::string&,
                                                                         const std::vector<DataChangeSet>& sets) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  return sqlite_write_change_sets(**lease, sets);
}

DbResult<std::vector<std::uint64_t>> sqlite_write_change_sets(DatabaseHandle& db,
                                                              const std::vector<DataChangeSet>& sets,
                                                              std::optional<std::size_t>* refused) {
  // A failed BEGIN returns directly, as there is no transaction to roll back yet; refused is left
  // untouched.
  if (auto b = db.exec("BEGIN"); !b) return db_fail(DbError::query(b.error()));

  auto fail = [&](std::string text) -> DbResult<std::vector<std::uint64_t>> {
    // SQLite ends the transaction by itself on some errors, such as a full disk, and a ROLLBACK
    // would then fail. Its result is ignored so that the first error is the one reported.
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
    return db_fail(DbError::query(std::move(text)));
  };

  std::vector<std::uint64_t> counts;
  counts.reserve(sets.size());
  {
    // The cached statements are finalised before the commit.
    StatementCache cache(db);
    for (const DataChangeSet& set : sets) {
      const std::string quoted_table = quote_identifier_by_family(ServerFlavour::Sqlite, set.table);
      const auto& changes = set.changes;
      std::uint64_t total = 0;
      for (std::size_t i = 0; i < changes.size();) {
        // The loop advances by run and so relies on an answer of at least 1. If it is 3 at i = 0,
        // insert_run takes changes 0 to 2 and i becomes 3; a lone change there goes to apply_one
        // as number 4.
        const std::size_t run = grid_insert_run(changes, i, SIZE_MAX, SIZE_MAX);
        std::size_t at = i;
        auto n = run > 1 ? insert_run(db, cache, quoted_table, changes, i, run, at)
                         : apply_one(db, cache, quoted_table, changes[i], i + 1);
        if (!n) {
          // The position is within the current set and does not tell which set it was.
          if (refused) *refused = at;
          return fail(std::move(n).error());
        }
        total += *n;
        i += run;
      }
      // One count per set, in the order of sets; a set without changes adds 0.
      counts.push_back(total);
    }
  }
  // A COMMIT refused because the database is busy leaves the transaction open, so this failure
  // goes through fail as well.
  if (auto c = db.exec("COMMIT"); !c) return fail(c.error());
  return counts;
}

}  // namespace dv::db::sqlite
