// One result cell as the T-SQL literal of the script backup's INSERTs.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/records.h"

namespace dv::backup {

inline constexpr std::string_view kNonFiniteFloat = "Sonlu olmayan kayan nokta değeri SQL'e kayıpsız yazılamaz.";

// The engine-neutral SQL Server literal (N'...', 0x..., shortest doubles
// with an exponent where that is shorter); NaN and infinities are refused,
// since no literal brings them back.
dv::Expected<std::string> mssql_value_literal(const dv::db::CellValue& cell);

// A date-time text ("YYYY-MM-DD HH:MM:SS.fffffffff") rounded to whole
// milliseconds, the precision a datetime or smalldatetime column takes from
// a literal; any other text comes back unchanged.
std::string round_datetime_to_millis(std::string_view text);

// Whether a column of that catalog type name takes only millisecond texts.
bool is_millisecond_datetime_type(std::string_view type_name);

}  // namespace dv::backup
