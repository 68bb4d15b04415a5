/*
 * Feeds a query's cells to a sink, either straight from the session's MySQL pool or from a
 * finished result walked row by row.
 */
#include "db/manager/query_values.h"

#include "db/cell_sinks.h"
#include "db/manager/dedicated.h"
#include "db/mysql/mysql_statements.h"

namespace dv::db {

namespace {

void hand_over(const QueryResult& result, RowValueSink& sink) {
  for (const Row& row : result.rows) {
    for (const CellValue& cell : row) hand_cell(cell, sink);
    if (!sink.end_row()) return;
  }
}

}  // namespace

DbResult<void> run_query_values(DbManager& manager, const ConnectionHandle& h, const std::string& sql,
                                const OptText& database, RowValueSink& sink) {
  // An error ends the call, while an empty pool sends the query through run_query instead.
  auto pool = mysql_session_pool(manager, h);
  if (!pool) return db_fail(std::move(pool).error());
  if (*pool) return mysql::mysql_run_query_values(**pool, sql, database, sink);
  auto result = manager.run_query(h, sql, database);
  if (!result) return db_fail(std::move(result).error());
  hand_over(*result, sink);
  return {};
}

}  // namespace dv::db
