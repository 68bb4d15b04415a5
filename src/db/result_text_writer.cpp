/*
 * Passes the call on to the leased connection unchanged, so the connection's own override decides
 * how rows arrive.
 */
#include "db/result_text_writer.h"

namespace dv::db {

DbResult<std::uint64_t> run_query_text(LeasedConnection& c, const std::string& sql, std::string_view input,
                                       std::size_t max_rows, bool& truncated, StreamedRows& rows) {
  return c.run_query_text(sql, input, max_rows, truncated, rows);
}

}  // namespace dv::db
