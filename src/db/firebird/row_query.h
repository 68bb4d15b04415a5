// The engine's one row query over a locked client: the statement runs in the
// client's transaction rules and every row is handed on as it is read.
#pragma once

#include <chrono>
#include <string>
#include <type_traits>
#include <vector>

#include "db/error.h"
#include "db/firebird/firebird_cells.h"
#include "db/firebird/firebird_client.h"
#include "db/records.h"

namespace dv::db::firebird {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since a start (db/records.h).
using dv::db::elapsed_ms;

inline DbError query_error(const fbw::FirebirdError& e) { return DbError::query(e.text()); }

// Runs SQL with PARAMS and calls on_row(FbRow&) for each row, in order;
// answers the rows the statement changed. The reader is closed in every case
// (a failed read rolls back).
template <class OnRow>
DbResult<std::uint64_t> for_each_row(FirebirdClient& client, const std::string& sql, std::vector<fbw::FbValue> params,
                                     OnRow&& on_row) {
  auto reader = client.query(sql, std::move(params));
  if (!reader) return db_fail(query_error(reader.error()));
  for (;;) {
    auto row = reader->next();
    if (!row) return db_fail(query_error(row.error()));
    if (!*row) return reader->changed();
    on_row(**row);
  }
}

// Runs WORK(client) in one explicit transaction: committed when WORK
// succeeds (a failed commit is rolled back and reported), rolled back when
// it fails.
template <class Work>
auto in_one_transaction(FirebirdClient& client, Work&& work) -> std::invoke_result_t<Work, FirebirdClient&> {
  if (auto b = client.begin(); !b) return db_fail(query_error(b.error()));
  auto result = work(client);
  if (!result) {
    client.rollback();
    return result;
  }
  if (auto done = client.commit(); !done) return db_fail(query_error(done.error()));
  return result;
}

struct RowsResult {
  std::vector<ColumnMeta> columns;  // from the first row: none without rows
  std::vector<Row> rows;
  std::uint64_t changed = 0;
};

// ROWS as run_query answers them, timed from START.
QueryResult query_result_of(RowsResult rows, Clock::time_point start);

// The whole result as cells (firebird_run_query_blocking).
DbResult<RowsResult> run_rows(FirebirdClient& client, const std::string& sql,
                              const std::vector<CellValue>& params = {});

}  // namespace dv::db::firebird
