/*
 * Converts values between the wire client's variant and the application's CellValue, and writes
 * them as JSON. Delivered cells go through one of two visitors: TakeCell builds a CellValue,
 * WriteCell appends JSON text directly. Both share the date and time helpers and decimal_text,
 * which keeps their texts alike, so a change to one visitor usually needs its match in the other.
 * Parameters take the opposite way through to_fb_value, and the small readers at the end pick
 * single cells out of a finished row.
 */
#include "db/firebird/firebird_cells.h"

#include <charconv>
#include <chrono>

#include "db/cell_sinks.h"
#include "db/cell_text.h"
#include "db/datetime_text.h"
#include "firebird_wire/prepare.h"

namespace dv::db::firebird {

namespace {

namespace st = fbw::sql_type;

// A string of nothing but blanks becomes empty; "ID  " becomes "ID".
std::string trimmed_end(const std::string& s) {
  const auto end = s.find_last_not_of(" \t\n\r\f\v");
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Month and day convert explicitly to unsigned only, hence the two casts.
CivilDate civil(const std::chrono::year_month_day& d) {
  return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
          static_cast<int>(static_cast<unsigned>(d.day()))};
}

// Each unit is the whole count divided down, then reduced by the next larger unit.
// 3'723'500'000'000 ns gives hour 1, minute 62 % 60 = 2, second 3723 % 60 = 3 and 500'000'000 ns
// left over. Hours are not wrapped at 24.
TimeOfDay time_of(std::chrono::nanoseconds t) {
  const auto ns = t.count();
  return {static_cast<int>(ns / 3'600'000'000'000), static_cast<int>(ns / 60'000'000'000 % 60),
          static_cast<int>(ns / 1'000'000'000 % 60), static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

// The value has both a date and a time part whatever the column is, so the column's type decides
// which of them is shown; a type other than Date or Time shows both.
void assign_timestamp_text(const fbw::FbTimestamp& ts, std::uint32_t sql_type, std::string& out) {
  if (sql_type == st::Date) return assign_date_text(civil(ts.date), out);
  if (sql_type == st::Time) return assign_time_text(time_of(ts.time_of_day), out);
  assign_datetime_text(civil(ts.date), time_of(ts.time_of_day), out);
}

std::string timestamp_text(const fbw::FbTimestamp& ts, std::uint32_t sql_type) {
  std::string out;
  assign_timestamp_text(ts, sql_type, out);
  return out;
}

// Texts and bytes arrive by non-const reference so that they can be moved out; the column is kept
// for its type, which a timestamp's text depends on.
struct TakeCell {
  const fbw::FbColumn& column;
  CellValue operator()(std::string& s) const { return std::move(s); }
  CellValue operator()(std::int64_t v) const { return v; }
  CellValue operator()(__int128 v) const { return fbw::decimal_text(v); }
  CellValue operator()(double v) const { return v; }
  CellValue operator()(const fbw::FbTimestamp& t) const { return timestamp_text(t, column.sql_type); }
  CellValue operator()(fbw::FbBinary& b) const { return Bytes(std::move(b)); }
  CellValue operator()(bool b) const { return b; }
  CellValue operator()(fbw::FbNull) const { return std::monostate{}; }
};

// The same values as TakeCell's, as JSON text. The wire client hands over
// only texts it has checked as UTF-8 (or decoded into it), so they need no
// second check.
struct WriteCell {
  const fbw::FbColumn& column;
  JsonCellWriter w;
  std::string& scratch;
  void operator()(const std::string& s) { json_out::utf8_string(w.out, s); }
  void operator()(std::int64_t v) { w.integer(v); }
  // Written as a JSON string, as TakeCell gives text here too, so that no digit is lost to a
  // reader that holds numbers as doubles.
  void operator()(__int128 v) { json_out::utf8_string(w.out, fbw::decimal_text(v)); }
  void operator()(double v) { w.floating(v); }
  void operator()(const fbw::FbTimestamp& t) {
    assign_timestamp_text(t, column.sql_type, scratch);
    w.plain_text(scratch);
  }
  void operator()(const fbw::FbBinary& b) {
    w.bytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  void operator()(bool b) { w.boolean(b); }
  void operator()(fbw::FbNull) { w.null(); }
};

}  // namespace

const char* column_type_name(const fbw::FbColumn& c) {
  switch (c.sql_type) {
    case st::Varying: return "VARCHAR";
    case st::Text: return "CHAR";
    case st::Double: return "DOUBLE PRECISION";
    case st::Float: return "FLOAT";
    case st::Long: return "INTEGER";
    case st::Short: return "SMALLINT";
    case st::Timestamp: return "TIMESTAMP";
    case st::Blob: return "BLOB";
    case st::Time: return "TIME";
    case st::Date: return "DATE";
    // The scale alone separates the two: a 64-bit column with scale -2 is NUMERIC, with scale 0
    // BIGINT.
    case st::Int64: return c.scale != 0 ? "NUMERIC" : "BIGINT";
    case st::Int128: return c.scale != 0 ? "NUMERIC" : "INT128";
    case st::Boolean: return "BOOLEAN";
    default: return "UNKNOWN";
  }
}

std::vector<ColumnMeta> column_metas(const fbw::FbRow& row) {
  std::vector<ColumnMeta> out;
  out.reserve(row.size());
  // A column without a name still gets an entry, with an empty name, so positions here match those
  // in the row.
  for (const auto& c : row) out.push_back(ColumnMeta{c.name ? trimmed_end(*c.name) : std::string(), column_type_name(c)});
  return out;
}

// Take each cell once: a second call would find a text or byte value already moved from.
CellValue take_cell(fbw::FbColumn& c) { return std::visit(TakeCell{c}, c.value); }

// The column is const, so its value stays whole and can still be taken afterwards.
void write_cell_json(const fbw::FbColumn& c, std::string& out, std::string& scratch) {
  std::visit(WriteCell{c, JsonCellWriter{out}, scratch}, c.value);
}

// The kind must agree with the alternative held, since std::get throws on a mismatch. Texts and
// bytes are copied out of the const cell.
fbw::FbValue to_fb_value(const CellValue& v) {
  switch (cell_kind(v)) {
    case CellKind::Null: return fbw::FbNull{};
    case CellKind::Bool: return std::get<bool>(v);
    case CellKind::Int: return std::get<std::int64_t>(v);
    case CellKind::Float: return std::get<double>(v);
    case CellKind::Text: return std::get<std::string>(v);
    case CellKind::Blob: return fbw::FbBinary(std::get<Bytes>(v));
  }
  return fbw::FbNull{};
}

std::vector<fbw::FbValue> to_fb_values(const std::vector<CellValue>& values) {
  std::vector<fbw::FbValue> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(to_fb_value(v));
  return out;
}

std::optional<std::string> first_cell_text(const Row& row) {
  // Calling front() on an empty row would be undefined.
  if (row.empty()) return std::nullopt;
  return cell_to_text(row.front());
}

// The pointer leads into ROW and is valid only while that cell is neither changed nor destroyed.
// Null means either a row too short or a cell of another kind.
const std::string* text_at(const Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}

// Nothing is converted: a cell holding the text "5" or the float 5.0 answers nothing.
std::optional<std::int64_t> int_at(const Row& row, std::size_t i) {
  if (i >= row.size()) return std::nullopt;
  if (auto* v = std::get_if<std::int64_t>(&row[i])) return *v;
  return std::nullopt;
}

}  // namespace dv::db::firebird
