#include "db/cell_text.h"

#include <charconv>

namespace dv::db {

std::optional<std::string> cell_to_text(const CellValue& cell) {
  switch (db::cell_kind(cell)) {
    case CellKind::Bool: return std::string(std::get<bool>(cell) ? "true" : "false");
    case CellKind::Int: return std::to_string(std::get<std::int64_t>(cell));
    case CellKind::Float: {
      // Fixed notation without a precision is the shortest form that reads back.
      char buf[400];
      const auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(cell), std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    case CellKind::Text: return std::get<std::string>(cell);
    case CellKind::Null:
    case CellKind::Blob: break;
  }
  return std::nullopt;
}

std::vector<std::string> first_column_texts(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.empty()) continue;
    if (auto t = cell_to_text(row.front())) out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace dv::db
