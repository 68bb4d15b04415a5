/*
 * Translates neutral type names through one constant table with a row per name and a column per
 * dialect. The public functions differ only in the column they pick. An unknown name is not an
 * error but gets the fallback row.
 */
#include "sql_text/dialect_names.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "core/text/blank.h"

namespace dv::sql_text {

namespace {

// The values index TypeRow::types, so their order must match the order of the texts in each row.
enum Dialect : std::size_t { kMysql, kPg, kMssql, kSqlite };

struct TypeRow {
  std::string_view canonical;
  std::array<std::string_view, 4> types;
};

// The last row is every other text.
constexpr TypeRow kTypes[] = {
    {"int", {"INT", "INTEGER", "INT", "INTEGER"}},
    {"bigint", {"BIGINT", "BIGINT", "BIGINT", "INTEGER"}},
    {"text", {"TEXT", "TEXT", "NVARCHAR(MAX)", "TEXT"}},
    {"bool", {"TINYINT(1)", "BOOLEAN", "BIT", "INTEGER"}},
    {"uuid", {"CHAR(36)", "UUID", "UNIQUEIDENTIFIER", "TEXT"}},
    {"varchar", {"VARCHAR(255)", "VARCHAR(255)", "NVARCHAR(255)", "TEXT"}},
    {"decimal", {"DECIMAL(10,2)", "NUMERIC(10,2)", "DECIMAL(10,2)", "REAL"}},
    {"datetime", {"DATETIME", "TIMESTAMP", "DATETIME2", "TEXT"}},
    {{}, {"VARCHAR(255)", "TEXT", "NVARCHAR(255)", "TEXT"}},
};

// The search stops before the last row, which is the fallback, so new rows belong above it. "bool"
// with kPg gives "BOOLEAN"; "json" with kMssql matches nothing and gives "NVARCHAR(255)".
std::string map_type(std::string_view canonical, Dialect dialect) {
  for (std::size_t i = 0; i + 1 < std::size(kTypes); ++i)
    if (kTypes[i].canonical == canonical) return std::string(kTypes[i].types[dialect]);
  return std::string(std::end(kTypes)[-1].types[dialect]);
}

}  // namespace

std::string map_type_to_mysql(const std::string& canonical) { return map_type(canonical, kMysql); }
std::string map_type_to_pg(const std::string& canonical) { return map_type(canonical, kPg); }
std::string map_type_to_mssql(const std::string& canonical) { return map_type(canonical, kMssql); }
std::string map_type_to_sqlite(const std::string& canonical) { return map_type(canonical, kSqlite); }

// Tests for blankness alone, so a name that passes still needs its backticks doubled when placed
// in SQL.
bool validate_table_name(const std::string& name) { return !dv::text::is_blank(name); }

}  // namespace dv::sql_text
