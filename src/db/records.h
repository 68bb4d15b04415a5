// The records every engine answers in. Plain values that own their data.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dv::db {

using Bytes = std::vector<std::uint8_t>;

// One value of a result row. The alternatives keep the order
// Null, Bool, Int, Float, Text, Bytes; index() names the variant.
using CellValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes>;

enum class CellKind : std::size_t { Null = 0, Bool, Int, Float, Text, Blob };
inline CellKind cell_kind(const CellValue& v) { return static_cast<CellKind>(v.index()); }

using Row = std::vector<CellValue>;

struct ColumnMeta {
  std::string name;
  std::optional<std::string> data_type;
  bool operator==(const ColumnMeta&) const = default;
};

using u128 = unsigned __int128;

struct QueryResult {
  std::vector<ColumnMeta> columns;
  std::vector<Row> rows;
  std::uint64_t affected_rows = 0;
  u128 execution_time_ms = 0;
};

// One page of a table's rows, as the data grid asks for it. where_clause and
// order_by are the user's own SQL texts; blank ones are left out.
struct TableDataQuery {
  std::string database;
  std::string table;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  std::optional<std::string> where_clause;
  std::optional<std::string> order_by;
};

// The whole milliseconds since start, as execution_time_ms counts them.
inline u128 elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return ms.count() > 0 ? static_cast<u128>(ms.count()) : 0;
}

struct ExecResult {
  std::uint64_t affected_rows = 0;
  std::optional<std::uint64_t> last_insert_id;
  bool operator==(const ExecResult&) const = default;
};

}  // namespace dv::db
