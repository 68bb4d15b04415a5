// SQLite result rows to the shared records: the type name of a result column
// (from the declared type of the table column it reads) and the cell of each
// value (from that type name and the value's storage class).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

struct sqlite3_stmt;

namespace dv::db::sqlite {

enum class TypeName { Null, Integer, Real, Text, Blob, Boolean, Date, Time, DateTime };

std::string_view type_name_text(TypeName t);

// From the declared type text; null or empty (an expression, a literal)
// gives Null, as does anything the rules do not recognise (NUMERIC, ...).
TypeName type_name_of_declared(const char* declared);
TypeName type_name_of_declared(std::string_view declared);

// The type names of every column of a prepared statement, fixed for it.
std::vector<TypeName> column_type_names(sqlite3_stmt* stmt);

// The column list of a statement that has produced a row.
std::vector<ColumnMeta> sqlite_column_metas(sqlite3_stmt* stmt, const std::vector<TypeName>& types);

// The cell at column col of the statement's current row. Never fails.
CellValue sqlite_cell_value(sqlite3_stmt* stmt, int col, TypeName type);

// The same by the statement's type names; a column past the statement's
// own (a row fitted to the columns of an earlier, wider statement) is Null.
CellValue sqlite_cell_at(sqlite3_stmt* stmt, const std::vector<TypeName>& types, std::size_t col);

// That cell's JSON text (write_cell_json's) appended to OUT straight from
// the statement's value, without a CellValue.
void write_sqlite_cell_json(sqlite3_stmt* stmt, const std::vector<TypeName>& types, std::size_t col,
                            std::string& out);

}  // namespace dv::db::sqlite
