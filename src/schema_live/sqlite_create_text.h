// What PRAGMA answers leave out and only the stored CREATE text holds: the
// expression of a generated column and the WHERE of a partial index. The
// scans skip quoted names and string literals, so a name or a literal
// holding "AS" or "WHERE" cannot be taken for the keyword.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dv::schema_live {

// The expression inside AS ( ... ) of COLUMN's definition in a CREATE TABLE
// text (the column found by name, ASCII case ignored), or none.
std::optional<std::string> sqlite_generated_expression(std::string_view create_table, std::string_view column);

// The trimmed text after the WHERE of a CREATE INDEX text, or none.
std::optional<std::string> sqlite_index_where(std::string_view create_index);

}  // namespace dv::schema_live
