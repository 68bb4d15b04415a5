// A readable text of a cell for test comparisons: its variant and value.
#pragma once

#include <cstdio>
#include <string>

#include "db/records.h"

namespace dv::test {

// Short cell constructors, so that a table of cases reads like its rows.
namespace cells {
using dv::db::CellValue;
inline CellValue T(std::string s) { return CellValue{std::move(s)}; }
inline CellValue I(std::int64_t v) { return CellValue{v}; }
inline CellValue B(bool v) { return CellValue{v}; }
inline CellValue F(double v) { return CellValue{v}; }
inline const CellValue N{};
}  // namespace cells

inline std::string show_cell(const dv::db::CellValue& c) {
  using dv::db::CellKind;
  switch (dv::db::cell_kind(c)) {
    case CellKind::Null: return "Null";
    case CellKind::Bool: return std::get<bool>(c) ? "Bool true" : "Bool false";
    case CellKind::Int: return "Int " + std::to_string(std::get<std::int64_t>(c));
    case CellKind::Float: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(c));
      return std::string("Float ") + buf;
    }
    case CellKind::Text: return "Text " + std::get<std::string>(c);
    case CellKind::Blob: {
      std::string s = "Bytes";
      for (auto b : std::get<dv::db::Bytes>(c)) s += " " + std::to_string(b);
      return s;
    }
  }
  return "?";
}

}  // namespace dv::test
