// A connection of a session's own for a long job: opened as the session's
// pool opens its connections (same settings, same tunnel) but outside the
// pool, so that the job never takes the page's connections, and closed when
// it ends.
#pragma once

#include <string>

#include "db/row_values.h"
#include "db/traits.h"

namespace dv::db {

// As a LeasedConnection: held through a unique_ptr, neither copied nor
// moved itself.
class DedicatedConnection : public LeasedConnection {
 public:
  // The rows of SQL handed to SINK value by value as the server sends them,
  // none held. A sink that stops leaves the connection unusable.
  virtual DbResult<void> stream_rows(const std::string& sql, RowValueSink& sink) = 0;
};

}  // namespace dv::db
