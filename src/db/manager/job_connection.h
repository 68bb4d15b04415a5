// A connection of a MySQL/MariaDB session held by a long job (a pack's
// dump) for its own statements: its transaction, its session settings and
// its unbuffered reads never reach a connection the page gets later.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "db/connection_handle.h"
#include "db/error.h"
#include "db/records.h"
#include "db/traits.h"

namespace dv::db {

class DbManager;

class JobConnection {
 public:
  // Closed, never pooled again.
  virtual ~JobConnection() = default;
  virtual DbResult<QueryResult> run_query(const std::string& sql) = 0;
  virtual DbResult<ExecResult> execute(const std::string& sql) = 0;
  // The statement's rows handed to SINK in pages of PAGE_ROWS as the
  // server sends them, none held beyond a page.
  virtual DbResult<void> stream_rows(const std::string& sql, std::size_t page_rows, RowPageSink& sink) = 0;
};

// One connection of the session's pool, taken out of it; only MySQL and
// MariaDB sessions have one.
DbResult<std::unique_ptr<JobConnection>> lease_job_connection(DbManager& manager, const ConnectionHandle& handle);

}  // namespace dv::db
