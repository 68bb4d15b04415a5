#include "db/result_text_writer.h"

namespace dv::db {

DbResult<std::uint64_t> run_query_text(LeasedConnection& c, const std::string& sql, std::string_view input,
                                       std::size_t max_rows, bool& truncated, StreamedRows& rows) {
  if (auto* writer = dynamic_cast<ResultTextWriter*>(&c))
    return writer->run_query_text(sql, input, max_rows, truncated, rows);
  auto r = c.run_query_input(sql, input, max_rows, truncated);
  if (!r) return db_fail(std::move(r).error());
  rows.begin(r->columns);
  for (Row& row : r->rows) rows.row(row);
  return r->affected_rows;
}

}  // namespace dv::db
