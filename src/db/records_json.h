// Compact JSON of the result records, written straight into a reply text.
#pragma once

#include <string>

#include "db/records.h"

namespace dv::db {

void write_cell_json(std::string& out, const CellValue& cell);
void write_query_result_json(std::string& out, const QueryResult& r);

// The parts of a QueryResult's text around its rows, for writers that
// stream rows in between: head ends inside the "rows" array.
void write_query_result_head(std::string& out, const std::vector<ColumnMeta>& columns);
void write_query_result_tail(std::string& out, std::uint64_t affected_rows, u128 execution_time_ms);

// Consumes the result: rows are freed as they are written, so the reply text
// and the rows are never both held in full.
std::string query_result_to_json(QueryResult r);
std::string exec_result_to_json(const ExecResult& r);

}  // namespace dv::db
