// Compact JSON of the result records, written straight into a reply text.
#pragma once

#include <string>

#include "db/records.h"

namespace dv::db {

void write_cell_json(std::string& out, const CellValue& cell);
void write_query_result_json(std::string& out, const QueryResult& r);

// Consumes the result: rows are freed as they are written, so the reply text
// and the rows are never both held in full.
std::string query_result_to_json(QueryResult r);
std::string exec_result_to_json(const ExecResult& r);

}  // namespace dv::db
