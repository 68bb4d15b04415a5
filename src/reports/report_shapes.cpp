/*
 * Turns query rows into JSON text. shape_rows picks a writer by the report's shape, and the
 * writers append to one string, reading cells through text_at and count_at so that short rows and
 * unexpected kinds get a fallback instead of an error. Numbers that arrive as text go through two
 * strict parsers, which check the whole text before std::from_chars converts it, because
 * from_chars alone would accept a valid beginning and ignore the rest.
 */
#include "reports/report_shapes.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "db/cell_text.h"
#include "db/json_out.h"

namespace dv::reports {

namespace {

namespace out = dv::db::json_out;
using dv::db::CellValue;
using dv::db::Row;

// A missing cell and a cell of another kind both give null, so callers need one test. The pointer
// looks into ROW and lasts only as long as it does.
const std::string* text_at(const Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}

std::int64_t parse_count(const CellValue& cell);

// A SUM comes as DECIMAL text: a count is an Int or a text of digits.
std::int64_t count_at(const Row& row, std::size_t i) { return i < row.size() ? parse_count(row[i]) : 0; }

// [first, second, ...] for rows whose first cell is text (or, with DIGITS,
// an Int by its digits), the later cells' texts or "".
void text_tuples(std::string& json, const std::vector<Row>& rows, std::size_t width, bool digits = false) {
  json += '[';
  bool first = true;
  for (const Row& row : rows) {
    const std::string* name = text_at(row, 0);
    const auto* id = digits && !row.empty() ? std::get_if<std::int64_t>(&row[0]) : nullptr;
    // A row without a usable first cell is dropped whole, even when its later cells hold text.
    if (!name && !id) continue;
    // The comma depends on what was written, not on the row's index, since leading rows may have
    // been skipped.
    if (!first) json += ',';
    first = false;
    // Width 1 gives a flat list such as ["a","b"], while width 2 gives nested ones such as
    // [["a","x"],["b",""]].
    if (width > 1) json += '[';
    if (name) {
      out::string(json, *name);
    } else {
      // An Int is written as a JSON string, 42 as "42", so the list holds strings whichever kind
      // the server sent.
      out::string(json, std::to_string(*id));
    }
    // Runs to the asked width and not to the row's size: a short row is filled up with "" and
    // extra cells are left out.
    for (std::size_t i = 1; i < width; ++i) {
      json += ',';
      const std::string* t = text_at(row, i);
      out::string(json, t ? std::string_view(*t) : std::string_view());
    }
    if (width > 1) json += ']';
  }
  json += ']';
}

// With EVERY_ROW a row whose name is not text stays as ["unknown",n]; without it the row is
// dropped. An unreadable count becomes 0 and never drops a row.
void name_counts(std::string& json, const std::vector<Row>& rows, bool every_row) {
  json += '[';
  bool first = true;
  for (const Row& row : rows) {
    const std::string* name = text_at(row, 0);
    if (!name && !every_row) continue;
    if (!first) json += ',';
    first = false;
    json += '[';
    out::string(json, name ? std::string_view(*name) : std::string_view("unknown"));
    json += ',';
    out::int64(json, count_at(row, 1));
    json += ']';
  }
  json += ']';
}

// Every cell as the preview shows it: NULL as "NULL", booleans and bytes as
// "", numbers in plain decimal.
constexpr dv::db::CellTextOptions kPreviewCells{
    .bytes = dv::db::CellTextOptions::BytesAs::Empty, .bool_empty = true, .null_word = true};

void rows_of_strings(std::string& json, const std::vector<Row>& rows) {
  json += '[';
  // No row is skipped here, so the index alone decides the comma, and an empty row still leaves
  // [].
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) json += ',';
    json += '[';
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      if (i) json += ',';
      const CellValue& cell = rows[r][i];
      if (const auto* t = std::get_if<std::string>(&cell)) {
        out::string(json, *t);
      } else {
        out::string(json, dv::db::cell_to_text(cell, kPreviewCells).value_or(std::string()));
      }
    }
    json += ']';
  }
  json += ']';
}

// Every text cell of every row in order: each followed by a line feed in one
// string, or (LIST) each an element. Other cells leave nothing.
void text_cells(std::string& json, const std::vector<Row>& rows, bool list) {
  // Raw text is gathered first and encoded once at the end, so the line feeds become part of a
  // single JSON string. Cells a and b give "a\nb\n".
  std::string joined;
  if (list) json += '[';
  bool first = true;
  for (const Row& row : rows) {
    for (const CellValue& cell : row) {
      const auto* t = std::get_if<std::string>(&cell);
      if (!t) continue;
      if (!list) {
        joined += *t;
        joined += '\n';
        continue;
      }
      if (!first) json += ',';
      first = false;
      out::string(json, *t);
    }
  }
  if (list) {
    json += ']';
  } else {
    out::string(json, joined);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::int64_t parse_count(const CellValue& cell) {
  if (const auto* n = std::get_if<std::int64_t>(&cell)) return *n;
  if (const auto* t = std::get_if<std::string>(&cell)) return parse_signed_decimal(*t);
  return 0;
}

}  // namespace

std::int64_t parse_signed_decimal(std::string_view text) {
  std::size_t at = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
  // Catches both the empty text and a lone sign, which also makes text[0] valid to read further
  // down.
  if (at == text.size()) return 0;
  // Without this pass "12.5" would read as 12, because from_chars stops quietly at the first
  // character it cannot use. It also rejects "+-5".
  for (std::size_t i = at; i < text.size(); ++i)
    if (!is_digit(text[i])) return 0;
  // from_chars takes a minus sign but no plus.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  std::int64_t value = 0;
  const auto r = std::from_chars(begin, text.data() + text.size(), value);
  // One past the largest value, 9223372036854775808, is out of range and gives 0; it is not
  // clamped.
  return r.ec == std::errc() ? value : 0;
}

// Walks the text once to check its form, noting its size on the way, then lets from_chars convert
// the part after the sign. The sign is put back at the end, since from_chars accepts no plus.
double parse_decimal_number(std::string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
  const std::size_t digits_start = at;
  // The position of the first significant digit against the point, to tell
  // a value too large from one too small when the reading overflows.
  long scale = 0;
  // Once the first nonzero digit is met, scale is the power of ten just above the mantissa: 3 for
  // 123.4, 0 for 0.5 and -2 for 0.001.
  bool significant = false;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) {
    if (text[at] != '0') significant = true;
    if (significant) ++scale;
    ++at;
    ++digits;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) {
      // Zeros right after the point push the first significant digit further down; digits after it
      // do not change the scale.
      if (!significant) {
        if (text[at] != '0') significant = true;
        else --scale;
      }
      ++at;
      ++digits;
    }
  }
  // Rejects "", "-" and "." but lets "5." and ".5" through, as one digit on either side is enough.
  if (digits == 0) return 0;
  long exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool exp_negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) exp_negative = text[at++] == '-';
    const std::size_t exp_start = at;
    while (at < text.size() && is_digit(text[at])) {
      // Growth stops once the exponent reaches 100000, so a long run of digits cannot overflow the
      // long; the remaining digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
      ++at;
    }
    // An "e" without digits makes the whole text invalid; from_chars would read "1e" as 1.
    if (at == exp_start) return 0;
    if (exp_negative) exponent = -exponent;
  }
  if (at != text.size()) return 0;
  double value = 0;
  const auto r = std::from_chars(text.data() + digits_start, text.data() + text.size(), value);
  // from_chars reports too large and too small alike and leaves value untouched, so the scale
  // decides. For 1e400 it is 1 + 400, above 0, hence infinity; for 0.001e-400 it is -2 - 400,
  // hence 0.
  if (r.ec == std::errc::result_out_of_range) {
    value = significant && scale + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
}

std::int64_t single_integer(const std::vector<Row>& rows) {
  if (rows.empty() || rows.front().empty()) return 0;
  return parse_count(rows.front().front());
}

std::optional<double> single_number(const std::vector<Row>& rows) {
  // The 0 stays for no rows, an empty row, or a cell that is neither number nor text. A cell holds
  // one kind, so at most one of the tests below replaces it.
  double value = 0;
  if (!rows.empty() && !rows.front().empty()) {
    const CellValue& cell = rows.front().front();
    if (const auto* f = std::get_if<double>(&cell)) value = *f;
    if (const auto* n = std::get_if<std::int64_t>(&cell)) value = static_cast<double>(*n);
    if (const auto* t = std::get_if<std::string>(&cell)) value = parse_decimal_number(*t);
  }
  // JSON has no infinity or NaN. A text such as 1e400 ends here as none, which shape_rows writes
  // as null.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string shape_rows(Shape shape, const std::vector<Row>& rows) {
  std::string json;
  switch (shape) {
    case Shape::TextList: text_tuples(json, rows, 1); break;
    case Shape::DigitsOrTextList: text_tuples(json, rows, 1, true); break;
    case Shape::TextPairList: text_tuples(json, rows, 2); break;
    case Shape::TextTripleList: text_tuples(json, rows, 3); break;
    case Shape::NameCountList: name_counts(json, rows, false); break;
    case Shape::GroupCountList: name_counts(json, rows, true); break;
    case Shape::SingleInteger: out::int64(json, single_integer(rows)); break;
    case Shape::SingleNumber: {
      const auto n = single_number(rows);
      if (n) {
        out::number(json, *n);
      } else {
        json += "null";
      }
      break;
    }
    case Shape::FirstTextOrNull:
    case Shape::FirstTextOrEmpty: {
      // No rows, an empty row and a NULL cell all lead to the fallback. An empty text is still a
      // text and gives "" under both shapes.
      const std::string* t = rows.empty() ? nullptr : text_at(rows.front(), 0);
      if (t) {
        out::string(json, *t);
      } else {
        json += shape == Shape::FirstTextOrNull ? "null" : "\"\"";
      }
      break;
    }
    case Shape::StatusText: text_cells(json, rows, false); break;
    case Shape::TextCellList: text_cells(json, rows, true); break;
    case Shape::RowsOfStrings: rows_of_strings(json, rows); break;
    case Shape::CountPair: json += "null"; break;  // two results: the runner's
  }
  return json;
}

}  // namespace dv::reports
