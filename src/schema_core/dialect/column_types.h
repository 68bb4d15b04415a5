// Column types: the free-text `data_type` of a column parsed into a logical
// type, and rendered back for each dialect or as one portable text. Nothing
// here fails: what is not understood is carried as typed ("raw").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::schema_core {

struct LogicalType {
  // "int8", "int16", "int32", "int64", "float32", "float64", "decimal",
  // "string", "text", "binary", "bool", "date", "time", "datetime",
  // "timestamptz", "uuid", "json" or "raw".
  std::string_view kind = "raw";
  std::optional<std::string> raw;  // kind "raw" only: the text as typed, trimmed
  std::optional<std::uint32_t> length;
  std::optional<std::uint8_t> precision;
  std::optional<std::uint8_t> scale;
  bool national = false;
  bool operator==(const LogicalType&) const = default;
};

LogicalType parse_data_type(std::string_view text);

std::string render_type_sqlite(std::string_view data_type);
// The type of a column of a SQLite STRICT table, which takes only INTEGER,
// REAL, TEXT, BLOB and ANY: the affinity SQLite gives render_type_sqlite's
// text, with ANY for numeric affinity (DECIMAL, DATE, DATETIME, names it
// does not know) and for no type, since ANY keeps values as given there.
std::string render_type_sqlite_strict(std::string_view data_type);
std::string render_type_mysql(std::string_view data_type);  // MariaDB too
std::string render_type_mssql(std::string_view data_type);
std::string render_type_postgres(std::string_view data_type);

// The same for every dialect; a raw type is written "raw:<text>", which
// parse_data_type reads back as that raw text.
std::string portable_type_text(std::string_view data_type);

}  // namespace dv::schema_core
