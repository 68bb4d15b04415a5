/*
 * Collects the rows of a statement in memory, with the columns taken from the first row and the
 * changed count from the end of the read, and turns them into a timed query result.
 */
#include "db/firebird/row_query.h"

namespace dv::db::firebird {

DbResult<RowsResult> run_rows(FirebirdClient& client, const std::string& sql, const std::vector<CellValue>& params) {
  RowsResult out;
  auto done = for_each_row(client, sql, to_fb_values(params), [&](fbw::FbRow& row) {
    if (out.columns.empty()) out.columns = column_metas(row);
    Row& cells = out.rows.emplace_back();
    cells.reserve(row.size());
    for (auto& c : row) cells.push_back(take_cell(c));
  });
  if (!done) return db_fail(std::move(done).error());
  out.changed = *done;
  return out;
}

QueryResult query_result_of(RowsResult rows, Clock::time_point start) {
  QueryResult r;
  r.columns = std::move(rows.columns);
  r.rows = std::move(rows.rows);
  // Three fetched rows report 3; a statement without rows reports its changed count.
  r.affected_rows = r.rows.empty() ? rows.changed : r.rows.size();
  r.execution_time_ms = elapsed_ms(start);
  return r;
}

}  // namespace dv::db::firebird
