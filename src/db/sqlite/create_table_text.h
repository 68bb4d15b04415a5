// What SQLite keeps of a table only in the text of its CREATE TABLE: the
// expression of a generated column (the pragmas tell only that it is one).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dv::db::sqlite {

// The text between the parentheses of COLUMN's "AS (...)" in CREATE_SQL, or
// none when COLUMN has no such part there. The column's name is compared
// without ASCII letter case, as SQLite compares names.
std::optional<std::string> generated_column_expression(std::string_view create_sql, std::string_view column);

}  // namespace dv::db::sqlite
