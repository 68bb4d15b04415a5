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

}  // namespace dv::db::firebird
