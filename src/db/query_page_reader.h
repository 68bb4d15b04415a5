// The user's one statement run again for its whole result, its rows in
// pages as they arrive: what a query grid's export reads. An engine that
// can reads so through this interface beside DbConnection.
#pragma once

#include <cstddef>
#include <string>

#include "db/connection_handle.h"
#include "db/error.h"
#include "db/traits.h"

namespace dv::db {

class QueryPageReader {
 public:
  virtual ~QueryPageReader() = default;
  // SQL run in DATABASE in a read-only transaction where the engine has
  // one, so that the server refuses what it would write; its rows reach
  // SINK in pages of PAGE_ROWS as they arrive, none held beyond a page, an
  // empty result handing over one empty page.
  virtual DbResult<void> stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                           std::size_t page_rows, RowPageSink& sink) = 0;
};

}  // namespace dv::db
