// Result columns and values of a SQL Server response as the shared records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/error.h"
#include "db/mssql/mssql_client.h"
#include "db/records.h"

namespace dv::db::mssql {

// The name of a column's TDS type ("Int4", "NVarchar", ...), column from 1.
std::string mssql_column_type(DbProc* proc, int column);
// The value of the current row's column (from 1) as a cell.
DbResult<CellValue> mssql_cell_value(DbProc* proc, int column);
// The first value of the current row when it is text.
std::optional<std::string> mssql_row_first_text(DbProc* proc);
// The decimal text of a scaled integer: sign, integer part, ".", exactly
// SCALE fraction digits (one "0" for scale 0).
std::string mssql_decimal_text(bool negative, unsigned __int128 magnitude, int scale);
// The 8-4-4-4-12 text of a GUID in its wire byte order.
std::string mssql_guid_text(const std::uint8_t* wire16);

}  // namespace dv::db::mssql
