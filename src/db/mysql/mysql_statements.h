// Running SQL on a session's pool: queries whose rows are wanted, single
// statements and batches.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/mysql/mysql_pool.h"
#include "db/records.h"
#include "db/row_values.h"
#include "db/traits.h"

namespace dv::db::mysql {

DbResult<QueryResult> mysql_run_query(MysqlPool& pool, const std::string& sql, const OptText& database);
// The same result as mysql_run_query, written as its reply text while the
// rows arrive: no row is held as cells.
DbResult<std::string> mysql_run_query_json(MysqlPool& pool, const std::string& sql, const OptText& database);
// The same statement's rows value by value into SINK as the server sends
// them, none held; a sink that stops leaves the connection to be dropped.
DbResult<void> mysql_run_query_values(MysqlPool& pool, const std::string& sql, const OptText& database,
                                      RowValueSink& sink);
// The same statement in a read-only transaction, its rows handed to SINK in
// pages of PAGE_ROWS as the server sends them; the transaction is rolled
// back after.
DbResult<void> mysql_run_query_pages(MysqlPool& pool, const std::string& sql, const OptText& database,
                                     std::size_t page_rows, RowPageSink& sink);
DbResult<ExecResult> mysql_execute(MysqlPool& pool, const std::string& sql, const OptText& database);
DbResult<std::vector<ExecResult>> mysql_execute_batch(MysqlPool& pool, const std::vector<std::string>& statements,
                                                      const OptText& database, bool in_transaction);
// One connection of the pool held in DATABASE until the lease ends.
DbResult<std::unique_ptr<LeasedConnection>> mysql_lease(MysqlPool& pool, const OptText& database);

// On a connection already acquired: the statement as a cached prepared
// statement, rows into result (null: rows are read and dropped). The error
// is the client's message.
dv::Expected<ExecResult> mysql_run_prepared(MysqlConnection& c, const std::string& sql, QueryResult* result);

// The same with the cells bound to the statement's markers, in order.
dv::Expected<ExecResult> mysql_run_bound(MysqlConnection& c, const std::string& sql,
                                         const std::vector<const CellValue*>& params, QueryResult* result);
// The same, each result set that has rows kept as a QueryResult of its own
// (columns from its first row, affected_rows its row count).
dv::Expected<ExecResult> mysql_run_result_sets(MysqlConnection& c, const std::string& sql,
                                               const std::vector<const CellValue*>& params,
                                               std::vector<QueryResult>& sets);
// The rows of the statement handed to the sink in pages of PAGE_ROWS (at
// least 1) as the server sends them (none buffered by the client); an
// empty result hands over one empty page. A sink that stops leaves the
// rest read and dropped.
dv::Expected<void> mysql_stream_rows(MysqlConnection& c, const std::string& sql, std::size_t page_rows,
                                     RowPageSink& sink);
// One statement with bound parameters on any connection of the pool, all
// its rows kept (affected_rows their count); errors are Query errors with
// the client's message.
DbResult<QueryResult> mysql_select(MysqlPool& pool, const std::string& sql, const std::vector<CellValue>& params);
// The same on a connection already acquired: a read of several statements
// takes (and tests) one connection once.
DbResult<QueryResult> mysql_select(MysqlConnection& c, const std::string& sql, const std::vector<CellValue>& params);
// mysql_select's result of a statement without parameters as its reply
// text, written while the rows arrive; the timer starts at START.
DbResult<std::string> mysql_select_json(MysqlPool& pool, const std::string& sql,
                                        std::chrono::steady_clock::time_point start);

// Acquires a connection for a statement: the pool's error as a Query error.
DbResult<MysqlPool::Lease> mysql_acquire(MysqlPool& pool);
// The same for a call that names DATABASE (or none): see acquire_for.
DbResult<MysqlPool::Lease> mysql_acquire_for(MysqlPool& pool, const OptText& database);
// Makes the database current when one is named (not blank).
DbResult<void> mysql_use_database(MysqlConnection& c, const OptText& database);

}  // namespace dv::db::mysql
