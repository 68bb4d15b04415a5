// The data grid of a table: one page of rows, the row count under the
// grid's filter, and the grid's edits written back in one transaction.
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "db/grid_edits/grid_edits.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"
#include "db/mysql/mysql_table_writes.h"

namespace dv::db::mysql {

namespace {

// The grid's rows of the table, without the page.
std::string table_select(const ConnectionHandle& h, const TableDataQuery& q) {
  // Both the paged reads and stream_table_rows build on this text, so a filter or sort changed
  // here changes the grid and the stream alike.
  return "SELECT * FROM " + mysql_qualified_table(mysql_family(h), q.database, q.table) + grid_user_clause(" WHERE ", q.where_clause) +
         grid_user_clause(" ORDER BY ", q.order_by);
}

}  // namespace

// A limit of 100 with an offset of 200 skips 200 rows and gives the 201st to the 300th.
std::string mysql_table_page_sql(const ConnectionHandle& h, const TableDataQuery& q) {
  return table_select(h, q) + fmt::format(" LIMIT {} OFFSET {}", q.limit, q.offset);
}

DbResult<QueryResult> MysqlEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& query) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  // Started before mysql_select takes its connection from the pool, so any wait for one is part of
  // the time shown.
  const auto start = std::chrono::steady_clock::now();
  auto r = mysql_select(**pool, mysql_table_page_sql(h, query), {});
  if (!r) return db_fail(std::move(r).error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The cast to milliseconds cuts the fraction off: 2.7 ms is told as 2, and anything under 1 ms
  // as 0.
  r->execution_time_ms = ms.count() > 0 ? static_cast<u128>(ms.count()) : 0;
  return r;
}

DbResult<std::string> MysqlEngine::get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  // The start goes along because the reply comes back as finished text, where the time can't be
  // set afterwards as get_table_data does.
  return mysql_select_json(**pool, mysql_table_page_sql(h, query), std::chrono::steady_clock::now());
}

// Reads the whole filtered table: query.limit is the size of the pages handed to the sink, not a
// cap on the rows, and query.offset plays no part.
DbResult<bool> MysqlEngine::stream_table_rows(const ConnectionHandle& h, const TableDataQuery& query,
                                              RowPageSink& sink) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  // One lease for the whole call, since the timeout is a session setting and holds only for the
  // connection it was set on.
  auto lease = mysql_acquire(**pool);
  if (!lease) return db_fail(std::move(lease).error());
  MysqlConnection& c = **lease;
  // The server gives up on a reader that takes no rows for this long; the
  // sink may be writing a batch elsewhere meanwhile.
  if (!c.run_plain("SET SESSION net_write_timeout = 3600")) return db_fail(DbError::query(c.error()));
  // The outcome is kept rather than returned at once, so that the timeout is put back after a
  // failed read too.
  auto read = mysql_stream_rows(c, table_select(h, query), query.limit, sink);
  // A connection that can't be put back to the server's own timeout is dropped, or its next user
  // would inherit the 3600 seconds. The caller's answer still depends on the read alone.
  if (!c.run_plain("SET SESSION net_write_timeout = @@GLOBAL.net_write_timeout")) lease->discard();
  if (!read) return db_fail(DbError::query(std::move(read).error()));
  return true;
}

DbResult<std::uint64_t> MysqlEngine::count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                      const std::string& table, const OptText& where_clause) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto r = mysql_select(
      **pool, "SELECT COUNT(*) FROM " + mysql_qualified_table(mysql_family(h), database, table) + grid_user_clause(" WHERE ", where_clause),
      {});
  if (!r) return db_fail(std::move(r).error());
  // Null when there is no row, no cell, or a cell that holds something other than a 64-bit
  // integer; each ends in the error below instead of a wrong count.
  const auto* n = !r->rows.empty() && !r->rows[0].empty() ? std::get_if<std::int64_t>(&r->rows[0][0]) : nullptr;
  if (!n) return db_fail(DbError::query("Satır sayısı okunamadı"));
  // Checked before the cast, which would turn -1 into 18446744073709551615.
  return *n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*n);
}

DbResult<std::uint64_t> MysqlEngine::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                          const std::string& table, const std::vector<DataChange>& changes) {
  return apply_one_change_set(*this, h, database, table, changes);
}

// All sets share one connection and one transaction, and the counts answer them by position.
DbResult<std::vector<std::uint64_t>> MysqlEngine::apply_data_change_sets(const ConnectionHandle& h,
                                                                        const std::string& database,
                                                                        const std::vector<DataChangeSet>& sets) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  MysqlConnection& c = **lease;
  if (!c.run_plain("BEGIN")) return db_fail(DbError::query(c.error()));
  // Full length from the start, as the failure path reads a count for every set: if the second of
  // three fails, the third is still there as 0.
  std::vector<std::uint64_t> counts(sets.size(), 0);
  // Rolled back on that connection before it serves anything else; what a
  // table without transactions kept is told.
  auto fail = [&](std::string text) -> DbResult<std::vector<std::uint64_t>> {
    // Without a confirmed rollback the transaction may still be open, so the connection is dropped
    // and not asked about kept writes.
    if (!c.run_plain("ROLLBACK")) {
      lease->discard();
      return db_fail(DbError::query(std::move(text)));
    }
    for (std::size_t s = 0; s < sets.size(); ++s) text += mysql_kept_writes(c, database, sets[s].table, counts[s]);
    return db_fail(DbError::query(std::move(text)));
  };
  const ServerFlavour family = mysql_family(h);
  for (std::size_t s = 0; s < sets.size(); ++s) {
    // Made anew for each set, so nothing gathered for one set's table carries over to the next.
    MysqlTableWrites known;
    if (auto e = mysql_write_changes(c, family, database, sets[s].table, sets[s].changes, known, counts[s]))
      return fail(std::move(*e));
  }
  // The error text is taken before fail sends ROLLBACK, so the caller gets the message of the
  // COMMIT itself.
  if (!c.run_plain("COMMIT")) return fail(c.error());
  return counts;
}

}  // namespace dv::db::mysql
