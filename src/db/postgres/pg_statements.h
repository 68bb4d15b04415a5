// Running SQL on a pool of the session: queries whose rows are wanted,
// single statements and batches. Every statement is a prepared statement
// of the connection's cache; rows arrive one at a time (libpq's single-row
// mode), so a result is never held by the client and by us at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/postgres/postgres_pool.h"
#include "db/traits.h"
#include "db/records.h"

namespace dv::db::postgres {

// Bound parameters in text form (null entries are SQL NULL); their types
// are left to the server to infer from where they stand.
struct PgParams {
  std::vector<std::string> texts;
  std::vector<bool> nulls;
  std::vector<int> formats;  // 0 text, 1 binary (bytes)
  void add_null();
  void add(std::string text, bool binary = false);
};

// Receives each row of a result (a one-row PGresult).
class PgRowConsumer {
 public:
  virtual ~PgRowConsumer() = default;
  virtual void row(const PGresult* one_row) = 0;
};

// On an acquired connection: runs the text as a cached prepared statement,
// rows to the consumer (none: read and dropped); answers the count the
// server reports. With describe, the result's type names are learnt first.
// The error is the client's text.
dv::Expected<std::uint64_t> pg_run(PgConnection& c, const std::string& sql, const PgParams* params,
                                   PgRowConsumer* rows, bool describe);

// One prepared statement of a pipeline with its bound values.
struct PgPipelined {
  std::string name;
  PgParams params;
};

// What a pipeline did: the server's count of each statement that ran, in
// order, up to the first that failed; then that failure's client text.
struct PgPipelineOutcome {
  std::vector<std::uint64_t> counts;
  std::optional<std::string> error;
};

// On an acquired connection: sends the prepared statements in one pipeline
// (one round trip for all of them) and reads their outcomes. Statements
// after a failing one are skipped by the server.
PgPipelineOutcome pg_run_pipeline(PgConnection& c, const std::vector<PgPipelined>& statements);

// What a COPY did, with the statements sent around it: the rows the COPY
// took (none: it did not run or failed), and the first failure's client
// text (with rows: a failure of a statement after the COPY).
struct PgCopyOutcome {
  std::optional<std::uint64_t> copied;
  std::optional<std::string> error;
};

// On an acquired connection: COPY_SQL (a COPY ... FROM STDIN) fed DATA, rows
// in COPY's text format. BEFORE and AFTER (empty: none) are statements of
// ours sent in the same query around it, as a transaction's BEGIN and
// COMMIT, which then cost no round trip of their own; the server skips
// what follows a failed one.
PgCopyOutcome pg_copy_in(PgConnection& c, std::string_view before, const std::string& copy_sql, std::string_view data,
                         std::string_view after);

// On an acquired connection: the rows of the statement handed to the sink
// in pages of PAGE_ROWS (at least 1) as they arrive; an empty result hands
// over one empty page. A sink that stops leaves the rest read and dropped.
dv::Expected<void> pg_stream_rows(PgConnection& c, const std::string& sql, std::size_t page_rows, RowPageSink& sink);

// The user's statement run in a read-only transaction on a connection of
// the pool, its rows handed to SINK as pg_stream_rows hands them; the
// transaction is rolled back after.
DbResult<void> pg_run_query_pages(PostgresPool& pool, const std::string& sql, std::size_t page_rows, RowPageSink& sink);

// Acquires a connection for a statement: the pool's error as a Query error.
DbResult<PostgresPool::Lease> pg_acquire(PostgresPool& pool);

// A whole result as cells: columns from the first row, affected_rows the
// number of rows. The timer starts at start (acquire included).
DbResult<QueryResult> pg_run_query(PostgresPool& pool, const std::string& sql, const PgParams* params,
                                   std::chrono::steady_clock::time_point start);
// The same result written as its reply text while the rows arrive.
DbResult<std::string> pg_run_query_json(PostgresPool& pool, const std::string& sql);
DbResult<ExecResult> pg_execute(PostgresPool& pool, const std::string& sql);
DbResult<std::vector<ExecResult>> pg_execute_batch(PostgresPool& pool, const std::vector<std::string>& statements,
                                                   bool in_transaction);
// One connection of the pool held until the lease ends.
DbResult<std::unique_ptr<LeasedConnection>> pg_lease(PostgresPool& pool);

}  // namespace dv::db::postgres
