// The entry point through which a result's reply text is written as its
// rows arrive: the connection's own run_query_text (see LeasedConnection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/error.h"
#include "db/records_json.h"
#include "db/traits.h"

namespace dv::db {

// C's run_query_text: its result written into ROWS, as the rows arrive
// where the engine writes so, else once it is all there.
DbResult<std::uint64_t> run_query_text(LeasedConnection& c, const std::string& sql, std::string_view input,
                                       std::size_t max_rows, bool& truncated, StreamedRows& rows);

}  // namespace dv::db
