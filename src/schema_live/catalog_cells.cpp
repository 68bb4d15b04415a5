/*
 * Looks up cells of a catalog row by label and converts them to text, an integer, a boolean or a
 * group key. The typed readers go through catalog_cell first and then switch on the cell kind, so
 * a missing label ends in no value before a conversion is tried. catalog_group_key builds on
 * catalog_text, so cells that read as the same text group together whatever their kind.
 */
#include "schema_live/catalog_cells.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/utf8.h"
#include "db/cell_text.h"

namespace dv::schema_live {

using db::CellKind;

const db::CellValue* catalog_cell(const CatalogRow& row, std::string_view name) {
  for (std::size_t i = 0; i < row.labels.size(); ++i) {
    if (!text::ascii_iequals(row.labels[i].name, name)) continue;
    // A row shorter than its labels gives no cell, and a later label of the same name is not
    // tried.
    return i < row.cells.size() ? &row.cells[i] : nullptr;
  }
  return nullptr;
}

std::optional<std::string> catalog_text(const CatalogRow& row, std::string_view name) {
  const db::CellValue* cell = catalog_cell(row, name);
  if (!cell) return std::nullopt;
  switch (db::cell_kind(*cell)) {
    case CellKind::Bool: return std::string(std::get<bool>(*cell) ? "1" : "0");
    case CellKind::Blob: {
      const auto& bytes = std::get<db::Bytes>(*cell);
      std::string s(bytes.begin(), bytes.end());
      if (!text::is_valid_utf8(s)) return std::nullopt;
      return s;
    }
    default: return db::cell_to_text(*cell);
  }
}

std::optional<std::int64_t> catalog_int(const CatalogRow& row, std::string_view name) {
  const db::CellValue* cell = catalog_cell(row, name);
  if (!cell) return std::nullopt;
  switch (db::cell_kind(*cell)) {
    case CellKind::Bool: return std::get<bool>(*cell) ? 1 : 0;
    case CellKind::Int: return std::get<std::int64_t>(*cell);
    case CellKind::Float: {
      const double d = std::get<double>(*cell);
      using L = std::numeric_limits<std::int64_t>;
      if (std::isnan(d)) return 0;
      // NaN is handled first because it fails both comparisons and would reach the cast. This
      // literal rounds to 2^63, so >= stops each double too large for int64_t, whose cast would be
      // undefined.
      if (d >= 9223372036854775807.0) return L::max();
      if (d <= -9223372036854775808.0) return L::min();
      return static_cast<std::int64_t>(d);
    }
    case CellKind::Text: {
      std::string_view t = text::trim(std::get<std::string>(*cell));
      // from_chars takes a minus but no plus, so one plus is removed by hand: "+5" gives 5, while
      // "+-5" and "++5" give none.
      const bool plus = t.starts_with('+');
      if (plus) t.remove_prefix(1);
      if (t.empty() || t.front() == '+' || (plus && t.front() == '-')) return std::nullopt;
      std::int64_t v = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      // Overflow sets ec, and a tail as in "12abc" leaves ptr short of the end.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
      return v;
    }
    case CellKind::Null:
    case CellKind::Blob: break;
  }
  return std::nullopt;
}

std::optional<bool> catalog_bool(const CatalogRow& row, std::string_view name) {
  const db::CellValue* cell = catalog_cell(row, name);
  if (!cell) return std::nullopt;
  switch (db::cell_kind(*cell)) {
    case CellKind::Bool: return std::get<bool>(*cell);
    case CellKind::Int: return std::get<std::int64_t>(*cell) != 0;
    case CellKind::Text: {
      const std::string t = text::ascii_lower(text::trim(std::get<std::string>(*cell)));
      return t == "1" || t == "y" || t == "t" || t == "on" || t == "yes" || t == "true" || t == "clustered";
    }
    default: return std::nullopt;
  }
}

std::string catalog_group_key(const CatalogRow& row, const std::vector<std::string_view>& names) {
  std::string key;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator keeps "ab","c" apart from "a","bc"; an absent value still gets one, so each
    // name holds its place in the key.
    if (i > 0) key += '\x1f';
    if (auto t = catalog_text(row, names[i])) key += *t;
  }
  return key;
}

}  // namespace dv::schema_live
