// A held connection that writes a result's reply text as its rows arrive,
// beside LeasedConnection: a caller then hears of the first rows while the
// rest are still read (a query tab shows them at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/error.h"
#include "db/records_json.h"
#include "db/traits.h"

namespace dv::db {

class ResultTextWriter {
 public:
  virtual ~ResultTextWriter() = default;
  // run_query_input's result written into ROWS (its head and rows; the
  // caller closes it) as the rows arrive; answers its affected_rows.
  virtual DbResult<std::uint64_t> run_query_text(const std::string& sql, std::string_view input,
                                                 std::size_t max_rows, bool& truncated, StreamedRows& rows) = 0;
};

// C's run_query_text where it writes so; else run_query_input's result,
// written into ROWS once it is all there.
DbResult<std::uint64_t> run_query_text(LeasedConnection& c, const std::string& sql, std::string_view input,
                                       std::size_t max_rows, bool& truncated, StreamedRows& rows);

}  // namespace dv::db
