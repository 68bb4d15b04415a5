// Integers out of SQL Server result cells, as the catalog answers them.
#pragma once

#include <cstdint>
#include <optional>

#include "db/records.h"

namespace dv::backup {

// An integer cell, a boolean as 0 or 1, or a text that is exactly a signed
// 64-bit decimal (one optional sign, digits only); nothing else, not even a
// whole double.
std::optional<std::int64_t> cell_to_i64(const dv::db::CellValue& cell);

// cell_to_i64 of the first row's cell COLUMN; none when there is no such cell.
std::optional<std::int64_t> first_row_i64(const dv::db::QueryResult& r, std::size_t column);

// A catalog flag: true only when the cell reads as 1.
inline bool cell_flag(const dv::db::CellValue& cell) { return cell_to_i64(cell) == 1; }

}  // namespace dv::backup
