// Catalog answers: databases, objects, routines, users, table definitions,
// pending grid edits and procedure call results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/records.h"

namespace dv::db {

struct DatabaseEntry {
  std::string name;
  std::optional<std::uint32_t> table_count;
};

struct DiagramEntry {
  std::string name;
  std::uint32_t table_count = 0;
};

struct ObjectEntry {
  std::string name;
  std::string kind;
  bool operator==(const ObjectEntry&) const = default;
};

struct RoutineEntry {
  std::string name;
  std::string kind;
  std::optional<std::string> parameters;
  std::optional<std::string> return_type;
  std::optional<std::string> definer;
  std::optional<std::string> sql_security;
  std::optional<std::string> created_at;
  std::optional<std::string> modified_at;
  std::optional<std::string> dependencies;
};

struct RoutineDefinition {
  std::string name;
  std::string type;
  std::string definition;
  bool operator==(const RoutineDefinition&) const = default;
};

struct UserEntry {
  std::string user;
  std::string host;
  bool is_local = false;
  bool operator==(const UserEntry&) const = default;
};

// Portable column type of a table definition.
struct DataType {
  enum class Kind { Int, BigInt, Float, Double, Decimal, Varchar, Text, Boolean, Date, DateTime, Time, Timestamp, Blob, Raw };
  Kind kind = Kind::Raw;
  std::uint8_t precision = 0;  // Decimal; digits after the second of DateTime, Time, Timestamp (0: none given)
  std::uint8_t scale = 0;      // Decimal
  std::uint32_t length = 0;    // Varchar
  std::string raw;             // Raw: the server's own type text
};

struct ColumnDef {
  std::string name;
  DataType data_type;
  bool nullable = false;
  bool primary_key = false;
  bool auto_increment = false;
  bool generated = false;
  bool invisible = false;
  bool unique = false;
  std::optional<std::string> default_value;
  std::optional<std::string> comment;
  // A computed column: the server's own text of its expression, and whether
  // its values are stored (else computed when read).
  std::optional<std::string> generated_expression{};
  bool generated_stored = false;
  // A text column's character set and collation, where the server keeps
  // one per column (the MySQL family).
  std::optional<std::string> charset{};
  std::optional<std::string> collation{};
};

struct IndexDef {
  std::string name;
  std::vector<std::string> columns;
  bool unique = false;
  std::optional<std::string> index_type;
  // The MySQL family's key prefix of each column, 0 for the whole column;
  // empty where the server has none.
  std::vector<std::uint32_t> prefix_lengths{};
};

struct ForeignKeyDef {
  std::string name;
  std::vector<std::string> columns;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;
  std::optional<std::string> on_delete;
  std::optional<std::string> on_update;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<IndexDef> indexes;
  std::vector<ForeignKeyDef> foreign_keys;
  std::optional<std::string> engine;
  std::optional<std::string> charset;
  std::optional<std::string> comment;
  std::optional<std::string> collation{};  // the table's default, where columns keep their own
};

struct ColumnValue {
  std::string column;
  CellValue value;
};

// One pending edit of one row: kind is "insert", "update" or "delete".
struct DataChange {
  std::string kind;
  std::vector<ColumnValue> key;
  std::vector<ColumnValue> values;
};

struct ProcedureCallResult {
  std::vector<QueryResult> result_sets;
  std::vector<CellValue> output_parameters;
  std::optional<std::string> rollback_status;
  std::uint64_t affected_rows = 0;
  u128 execution_time_ms = 0;
};

}  // namespace dv::db
