/*
 * Turns one result cell into text by switching on its kind: scalars are formatted in place, while
 * bytes go to bytes_text, which looks at the bytes option alone. In both functions a kind without
 * a text breaks out of the switch and reaches the shared return of nothing. first_column_texts
 * runs the same conversion with default options over the front cells of rows.
 */
#include "db/cell_text.h"

#include <charconv>
#include <cmath>

#include "core/text/utf8.h"

namespace dv::db {

namespace {

std::optional<std::string> bytes_text(const Bytes& bytes, CellTextOptions::BytesAs as) {
  switch (as) {
    case CellTextOptions::BytesAs::None: break;
    case CellTextOptions::BytesAs::List: {
      std::string out = "Bytes([";
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(static_cast<unsigned>(bytes[i]));
      }
      out += "])";
      return out;
    }
    case CellTextOptions::BytesAs::Empty: return std::string();
    case CellTextOptions::BytesAs::Utf8:
      return text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    case CellTextOptions::BytesAs::Size: return "[" + std::to_string(bytes.size()) + " bayt]";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> cell_to_text(const CellValue& cell, const CellTextOptions& options) {
  switch (db::cell_kind(cell)) {
    case CellKind::Bool: {
      const bool b = std::get<bool>(cell);
      // Tested first, so bool_empty wins when bool_digits is set as well.
      if (options.bool_empty) return std::string();
      if (options.bool_digits) return std::string(b ? "1" : "0");
      return std::string(b ? "true" : "false");
    }
    case CellKind::Int: return std::to_string(std::get<std::int64_t>(cell));
    case CellKind::Float: {
      // Fixed notation without a precision is the shortest form that reads
      // back; it writes not-a-number as "nan" or "-nan".
      if (std::isnan(std::get<double>(cell))) return std::string("NaN");
      // Fixed notation spells out every zero: the largest double has 309 digits and 5e-324 takes
      // 326 characters, so 400 leaves room for any value with its sign.
      char buf[400];
      const auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(cell), std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    case CellKind::Text: return std::get<std::string>(cell);
    case CellKind::Null:
      // The word wins over the empty text when both null options are set.
      if (options.null_word) return std::string("NULL");
      if (options.null_empty) return std::string();
      break;
    case CellKind::Blob: return bytes_text(std::get<Bytes>(cell), options.bytes);
  }
  return std::nullopt;
}

std::vector<std::string> first_column_texts(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.empty()) continue;
    // Null and byte cells have no text under the defaults and drop out too, so positions in the
    // result need not match row numbers.
    if (auto t = cell_to_text(row.front())) out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace dv::db
