// The data grid of a table: one page of rows, the row count under the
// grid's filter, and the grid's edits written back in one transaction.
#include <chrono>

#include <fmt/format.h>

#include "db/grid_edits/grid_edits.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

ServerFlavour family_of(const ConnectionHandle& h) {
  return detect_server_flavour(EngineKind::Mysql, h.server_version).first;
}

std::string qualified(ServerFlavour family, const std::string& database, const std::string& table) {
  return quote_identifier_by_family(family, database) + "." + quote_identifier_by_family(family, table);
}

}  // namespace

std::string mysql_table_page_sql(const ConnectionHandle& h, const TableDataQuery& q) {
  return "SELECT * FROM " + qualified(family_of(h), q.database, q.table) + grid_user_clause(" WHERE ", q.where_clause) +
         grid_user_clause(" ORDER BY ", q.order_by) + fmt::format(" LIMIT {} OFFSET {}", q.limit, q.offset);
}

DbResult<QueryResult> MysqlEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& query) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  const auto start = std::chrono::steady_clock::now();
  auto r = mysql_select(**pool, mysql_table_page_sql(h, query), {});
  if (!r) return db_fail(std::move(r).error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  r->execution_time_ms = ms.count() > 0 ? static_cast<u128>(ms.count()) : 0;
  return r;
}

DbResult<std::uint64_t> MysqlEngine::count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                      const std::string& table, const OptText& where_clause) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto r = mysql_select(
      **pool, "SELECT COUNT(*) FROM " + qualified(family_of(h), database, table) + grid_user_clause(" WHERE ", where_clause),
      {});
  if (!r) return db_fail(std::move(r).error());
  const auto* n = !r->rows.empty() && !r->rows[0].empty() ? std::get_if<std::int64_t>(&r->rows[0][0]) : nullptr;
  if (!n) return db_fail(DbError::query("Satır sayısı okunamadı"));
  return *n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*n);
}

DbResult<std::uint64_t> MysqlEngine::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                        const std::string& table,
                                                        const std::vector<DataChange>& changes) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  MysqlConnection& c = **lease;
  if (!c.run_plain("BEGIN")) return db_fail(DbError::query(c.error()));
  // Rolled back on that connection before it serves anything else.
  auto fail = [&](std::string text) -> DbResult<std::uint64_t> {
    if (!c.run_plain("ROLLBACK")) lease->discard();
    return db_fail(DbError::query(std::move(text)));
  };
  const ServerFlavour family = family_of(h);
  const GridDialect dialect{family, " <=> ?"};
  const std::string quoted_table = qualified(family, database, table);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const DataChange& change = changes[i];
    auto st = grid_change_statement(dialect, quoted_table, change);
    if (!st) return fail(std::move(st).error());
    auto ran = mysql_run_bound(c, st->sql, st->cells, nullptr);
    if (!ran) return fail(std::move(ran).error());
    // An update counts the rows it changed; the rows its key matched tell
    // whether the key stood for one row.
    const std::uint64_t matched = change.kind == "update" ? c.rows_matched().value_or(ran->affected_rows)
                                                          : ran->affected_rows;
    if (grid_change_keyed(change) && matched > 1) return fail(grid_change_matches_many(i + 1, change, matched));
    total += ran->affected_rows;
  }
  if (!c.run_plain("COMMIT")) return fail(c.error());
  return total;
}

}  // namespace dv::db
