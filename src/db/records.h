// The records every engine answers in. Plain values that own their data.
#pragma once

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

struct ExecResult {
  std::uint64_t affected_rows = 0;
  std::optional<std::uint64_t> last_insert_id;
  bool operator==(const ExecResult&) const = default;
};

}  // namespace dv::db
