/*
 * Decides what kind of value a column takes, turns cells and text fields into that kind, and
 * writes cells as SQL literals for each server family. A column type becomes a kind first, by
 * enumerator or, for raw types, by its name. Source columns are then matched to target kinds, and
 * each cell is converted, strings by way of the text parser. The literal writers append to the
 * caller's string and keep nothing between calls. Doubles go through one digit extraction, and the
 * writers differ in when they choose the exponent form.
 */
#include "export/cells/cell_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/decimal.h"
#include "core/text/unicode.h"
#include "db/cell_sinks.h"
#include "db/quoting/quoting.h"

namespace dv::export_ {

using dv::db::CellValue;

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// PostgreSQL types whose names the rules below would misread as numbers
// (interval holds "int", int4range and int4[] too): their values are texts.
bool is_compound_text_type(std::string_view lowered) {
  const std::string_view t = dv::text::trim(lowered);
  // The leading underscore stands for PostgreSQL's internal array names: _int4 would otherwise
  // pass the "int" test below.
  return contains(t, "interval") || ends_with(t, "range") || contains(t, "[]") || t.starts_with('_') ||
         t == "array";
}

// The first matching rule wins, so the order matters: compound names leave before the substring
// tests, and a name no rule knows is Text.
ValueKind kind_of_raw(std::string_view raw) {
  const std::string t = dv::text::ascii_lower(raw);
  if (is_compound_text_type(t)) return ValueKind::Text;
  // "timestamp without time zone" passes, since "with time zone" is no substring of it.
  // timestamptz and datetimeoffset fail here, match nothing later and end as Text, which keeps
  // their offset.
  if (!contains(t, "with time zone") && !contains(t, "offset") && !contains(t, "tz") &&
      (t.starts_with("datetime") || t.starts_with("smalldatetime") || t.starts_with("timestamp") || t.starts_with("time")))
    return ValueKind::LocalTime;
  // "point" holds "int" as well, so geometric names are kept out and fall through to Text.
  if (contains(t, "int") && !contains(t, "point")) return ValueKind::Integer;
  if (contains(t, "serial")) return ValueKind::Integer;
  for (std::string_view word : {"numeric", "decimal", "real", "double", "float", "money", "dec"}) {
    if (contains(t, word)) return ValueKind::Decimal;
  }
  if (contains(t, "bool")) return ValueKind::Boolean;
  // Only the bare name matches: bit(8) stays Text, as a boolean could not hold its eight bits.
  if (dv::text::trim(t) == "bit") return ValueKind::Boolean;
  return ValueKind::Text;
}

// Casting a double outside the target's range is undefined behaviour, so NaN and both ends are
// settled before the cast.
std::int64_t saturate(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exact as a double; every double below it truncates into range.
  constexpr double limit = 9223372036854775808.0;
  // The two tests differ on purpose: 2^63 does not fit and must be caught, while -2^63 is exactly
  // the smallest int64 and may reach the cast.
  if (x >= limit) return std::numeric_limits<std::int64_t>::max();
  if (x < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::string quoted_failure(std::string_view text, std::string_view words) {
  std::string out = "\"";
  out += text;
  out += "\" ";
  out += words;
  return out;
}

std::optional<std::int64_t> parse_strict_integer(std::string_view s) {
  // from_chars takes a leading minus but no plus, so one plus is removed by hand; "+5" gives 5,
  // "+-5" and a lone "+" give nothing.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-') return std::nullopt;
  }
  // Used only to check what follows the sign. The number is parsed from S with its minus, so that
  // -9223372036854775808 is reached without overflowing on the way.
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Both tests are needed: overflow shows in ec, while "12a" parses as 12 without an error and
  // only ptr tells that a character is left over.
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<bool> parse_boolean_word(std::string_view s) {
  const std::string t = dv::text::ascii_lower(s);
  for (std::string_view w : {"1", "t", "y", "on", "yes", "true"}) {
    if (t == w) return true;
  }
  for (std::string_view w : {"0", "f", "n", "no", "off", "false"}) {
    if (t == w) return false;
  }
  return std::nullopt;
}

// The shortest round-trip digits of a finite double, from its scientific
// text: the value is 0.DIGITS times ten to the power POINT, negated when
// NEGATIVE.
struct ShortestDigits {
  // Kept whole so that a caller choosing the exponent form can copy it as it is. Neither array is
  // terminated; the sizes beside them count.
  char scientific[40];
  std::size_t scientific_size = 0;
  char digits[24];
  std::size_t count = 0;
  bool negative = false;
  // 123.45 has the digits 12345 and point 3; 0.00125 has 125 and point -2.
  long point = 0;
};

// X must be finite: the letters of "inf" would be copied as digits. Each caller deals with NaN and
// infinities first.
ShortestDigits shortest_digits(double x) {
  ShortestDigits d;
  const auto r = std::to_chars(d.scientific, d.scientific + sizeof d.scientific, x, std::chars_format::scientific);
  d.scientific_size = static_cast<std::size_t>(r.ptr - d.scientific);
  const char* p = d.scientific;
  const char* const end = r.ptr;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  int exponent = 0;
  // to_chars writes a sign after the e, and from_chars refuses a plus, so it is skipped. 1500 is
  // "1.5e+03": exponent 3, and point 4 because the digits are read as 0.15.
  if (p != end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  d.point = static_cast<long>(exponent) + 1;
  return d;
}

// The length append_fixed would write, found without building the text. Its three cases mirror the
// ones there, so a change to one needs the same change to the other. For 0.05 the digits are "5"
// and point is -1: 2 + 1 + 1 = 4.
std::size_t fixed_size(const ShortestDigits& d) {
  const std::size_t sign = d.negative ? 1 : 0;
  if (d.point <= 0) return sign + 2 + static_cast<std::size_t>(-d.point) + d.count;
  if (static_cast<std::size_t>(d.point) >= d.count) return sign + static_cast<std::size_t>(d.point);
  return sign + d.count + 1;
}

// Laid out without exponent: the fixed form of to_chars would print every
// digit of a large whole double instead of the shortest ones.
void append_fixed(std::string& out, const ShortestDigits& d) {
  if (d.negative) out += '-';
  const std::string_view digits(d.digits, d.count);
  // 0.00125, with point -2, becomes "0." then two zeros then 125.
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(d.point) >= d.count) {
    // A whole number: 1500 has the digits 15 and point 4, so two zeros are added. Zero itself has
    // the digit 0 and point 1 and comes out as "0".
    out += digits;
    out.append(static_cast<std::size_t>(d.point) - d.count, '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(d.point));
  }
}

// The shortest round-trip text, in exponent form where that is shorter:
// MariaDB reads a long fixed literal as a DECIMAL of at most 65 digits and 38
// decimals, so 1e300 written out came back as 1e65 and 1e-300 as 0. SQLite
// reads 'inf' as a text; an overflowing literal is its infinity.
void append_sql_double(std::string& out, double x, dv::db::ServerFlavour family) {
  if (std::isinf(x) && family == dv::db::ServerFlavour::Sqlite) {
    out += x < 0 ? "-9e999" : "9e999";
    return;
  }
  if (!std::isfinite(x)) {
    out += format_float_cell(x);
    return;
  }
  // A bare -0 is the integer 0. PostgreSQL reads -0e0 as a numeric, which
  // has no negative zero; a quoted -0 takes the column's floating type.
  if (x == 0 && std::signbit(x)) {
    out += family == dv::db::ServerFlavour::Postgresql ? "'-0'" : "-0e0";
    return;
  }
  const ShortestDigits d = shortest_digits(x);
  // 1500 stays fixed, at 4 characters against 7 for 1.5e+03; 1e+20 wins with 5 against 21. A tie
  // such as 10000 goes to the fixed form.
  if (d.scientific_size < fixed_size(d)) out.append(d.scientific, d.scientific_size);
  else append_fixed(out, d);
}

// sqlite3 and the mariadb client read their input by lines and drop the CR
// of a CR LF inside a literal too; each CR is spelt out for them. Both
// refuse a NUL in a script (mariadb unless in binary mode; sqlite3 ends the
// statement there), so it is spelt out too. PostgreSQL text holds no NUL.
void append_sql_text_literal(std::string& out, std::string_view text, dv::db::ServerFlavour family) {
  using dv::db::ServerFlavour;
  const bool national = family == ServerFlavour::Mssql;
  // Left empty for the families that need no respelling, which the test on cr below relies on; a
  // family must set both or neither.
  std::string_view cr, nul;
  if (family == ServerFlavour::Mysql || family == ServerFlavour::Mariadb) {
    cr = "\\r";
    nul = "\\0";
  }
  if (family == ServerFlavour::Sqlite) {
    // The literal is closed, joined to the character and opened again: a, CR, b becomes 'a' ||
    // char(13) || 'b'.
    cr = "' || char(13) || '";
    nul = "' || char(0) || '";
  }
  if (cr.empty() ||
      (text.find('\r') == std::string_view::npos && text.find('\0') == std::string_view::npos)) {
    dv::db::append_literal_doubled(out, family, text, national);
    return;
  }
  // The replacement comes after the quoting. The other way round, the quotes in the SQLite
  // spelling would be doubled as if they were part of the text.
  for (char c : dv::db::quote_literal_doubled(family, text, national)) {
    if (c == '\r') out += cr;
    else if (c == '\0') out += nul;
    else out += c;
  }
}

}  // namespace

ValueKind value_kind_of_column(const dv::db::DataType& type) {
  using K = dv::db::DataType::Kind;
  switch (type.kind) {
    case K::Int:
    case K::BigInt: return ValueKind::Integer;
    case K::Float:
    case K::Double:
    case K::Decimal: return ValueKind::Decimal;
    case K::Boolean: return ValueKind::Boolean;
    case K::Raw: return kind_of_raw(type.raw);
    case K::DateTime:
    case K::Time:
    case K::Timestamp: return ValueKind::LocalTime;
    default: return ValueKind::Text;
  }
}

void column_kind_map_insert(ColumnKindMap& map, std::string name, ValueKind kind) {
  // A name inserted twice keeps the later kind.
  map.insert_or_assign(std::move(name), kind);
}

std::vector<KindedColumn> column_kind_lookup(const std::vector<dv::db::ColumnMeta>& columns,
                                             const std::unordered_set<std::string>* selection,
                                             const ColumnKindMap& map) {
  std::vector<KindedColumn> out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& name = columns[i].name;
    // A null selection lets every column through, while an empty one lets none through.
    if (selection && !selection->contains(name)) continue;
    const auto found = map.find(name);
    if (found == map.end()) continue;
    // The index is the one in the full source row, not in the result: with a, b, c and no b in the
    // target, the positions are 0 and 2.
    out.push_back({name, i, found->second});
  }
  return out;
}

std::string format_float_cell(double x) {
  std::string out;
  append_float_cell(out, x);
  return out;
}

// Large values are written out in full here: 1e300 takes 301 characters.
void append_float_cell(std::string& out, double x) {
  if (std::isnan(x)) out += "'NaN'";
  else if (std::isinf(x)) out += x < 0 ? "'-inf'" : "'inf'";
  else append_fixed(out, shortest_digits(x));
}

void append_dump_double(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "NULL";
    return;
  }
  const ShortestDigits d = shortest_digits(x);
  const std::size_t count = d.count;
  const long point = d.point;
  // Digits after the point: 123.45 has 5 digits and point 3, so 2; 1e-39 has point -38 and one
  // digit, so 39, which is past the limit and takes the exponent form.
  const std::size_t decimals = point <= 0 ? static_cast<std::size_t>(-point) + count
                               : static_cast<std::size_t>(point) >= count ? 0
                                                                          : count - static_cast<std::size_t>(point);
  // Zeros that fill up a whole number count too: 1e64 needs 65 digits and is still fixed, 1e65
  // needs 66 and is not.
  const std::size_t digits = point <= 0 ? decimals : std::max(count, static_cast<std::size_t>(point));
  if (digits > 65 || decimals > 38) out.append(d.scientific, d.scientific_size);
  else append_fixed(out, d);
}

void append_hex_upper(std::string& out, std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const std::size_t at = out.size();
  // Grown once and then filled in place. BYTES must not be a view into OUT, since the resize may
  // move its buffer.
  out.resize(at + bytes.size() * 2);
  char* p = out.data() + at;
  for (unsigned char b : bytes) {
    *p++ = digits[b >> 4];
    *p++ = digits[b & 15];
  }
}

bool append_mysql_recoded_text(std::string& out, std::string_view bytes, std::string_view charset) {
  if (charset != "ucs2" || bytes.empty()) return false;
  // Built aside, so that a refusal halfway leaves OUT untouched.
  std::string units;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::uint32_t cp = 0;
    std::size_t n = 0;
    // The lead byte gives the length and the top bits. Continuation bytes, and C0 and C1, which
    // start only overlong forms, match no branch and are refused.
    if (b < 0x80) cp = b, n = 1;
    else if (b >= 0xC2 && b < 0xE0) cp = b & 0x1Fu, n = 2;
    else if (b >= 0xE0 && b < 0xF0) cp = b & 0x0Fu, n = 3;
    else return false;  // ucs2 holds nothing past U+FFFF
    if (i + n > bytes.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each further byte adds six bits: ED BE 84 goes 0xD, 0x37E, 0xDF84.
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Surrogates are what this is for; overlong forms stay refused.
    if (n == 3 && cp < 0x800) return false;
    // High byte first, the order in which the server reads ucs2.
    units += static_cast<char>(cp >> 8);
    units += static_cast<char>(cp & 0xFF);
    i += n;
  }
  out += "_ucs2 0x";
  append_hex_upper(out, units);
  return true;
}

void append_hex_upper(std::string& out, const dv::db::Bytes& bytes) {
  append_hex_upper(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string hex_upper(const dv::db::Bytes& bytes) {
  std::string out;
  append_hex_upper(out, bytes);
  return out;
}

void SqlLiteral::null() { out += "NULL"; }

void SqlLiteral::boolean(bool v) {
  if (family == dv::db::ServerFlavour::Postgresql || family == dv::db::ServerFlavour::Firebird) {
    out += v ? "TRUE" : "FALSE";
  } else {
    out += v ? '1' : '0';
  }
}

void SqlLiteral::integer(std::int64_t v) {
  // The longest int64, -9223372036854775808, has 20 characters, so to_chars cannot run out of room
  // and its error code is not looked at.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void SqlLiteral::floating(double v) { append_sql_double(out, v, family); }

void SqlLiteral::text(std::string_view v) { append_sql_text_literal(out, v, family); }

void SqlLiteral::bytes(std::string_view v) {
  using dv::db::ServerFlavour;
  if (family == ServerFlavour::Sqlite || family == ServerFlavour::Firebird) {
    out += "x'";
    append_hex_upper(out, v);
    out += '\'';
  } else if (family == ServerFlavour::Postgresql) {
    out += "'\\x";
    append_hex_upper(out, v);
    out += "'::bytea";
  } else if (v.empty() && (family == ServerFlavour::Mysql || family == ServerFlavour::Mariadb)) {
    out += "X''";
  } else {
    // SQL Server comes here with empty values too and reads a bare 0x as zero bytes.
    out += "0x";
    append_hex_upper(out, v);
  }
}

void append_sql_cell_literal(std::string& out, const CellValue& cell, dv::db::ServerFlavour family) {
  SqlLiteral literal{out, family};
  dv::db::hand_cell(cell, literal);
}

std::string sql_cell_literal(const CellValue& cell, dv::db::ServerFlavour family) {
  std::string out;
  append_sql_cell_literal(out, cell, family);
  return out;
}

namespace {

// TEXT without a zero UTC offset at its end ("+00:00", "+00", "+0000",
// "-00:00", "Z", after the time's last digit or a space).
std::string_view without_zero_offset(std::string_view text) {
  std::string_view t = text;
  bool zone = false;
  for (std::string_view offset : {"Z", "+00:00", "-00:00", "+0000", "+00"}) {
    if (t.ends_with(offset)) {
      t.remove_suffix(offset.size());
      zone = true;
      break;
    }
  }
  if (!zone) return text;
  if (t.ends_with(' ')) t.remove_suffix(1);
  // What is left must end in a digit, or the suffix was no offset: "10:00:00Z" loses its Z, a word
  // ending in Z is returned whole.
  if (t.empty() || t.back() < '0' || t.back() > '9') return text;
  return t;
}

}  // namespace

// Text and LocalTime cannot fail. The other kinds are parsed without surrounding white space, but
// the error quotes the field as it came. An empty field is an error for Integer and Boolean, not a
// NULL.
dv::Expected<CellValue> parse_text_cell(std::string_view text, ValueKind kind) {
  if (kind == ValueKind::Text) return CellValue{std::string(text)};
  if (kind == ValueKind::LocalTime) return CellValue{std::string(without_zero_offset(text))};
  const std::string_view t = dv::text::trim_white_space(text);
  switch (kind) {
    case ValueKind::Integer:
      if (auto v = parse_strict_integer(t)) return CellValue{*v};
      return dv::unexpected(quoted_failure(text, "tamsayıya çevrilemedi"));
    case ValueKind::Decimal: {
      std::string dotted(t);
      for (char& c : dotted) {
        // A comma is taken as the decimal point, never as a thousands separator: "1,234" is parsed
        // as "1.234".
        if (c == ',') c = '.';
      }
      if (auto v = dv::text::parse_strict_decimal(dotted)) return CellValue{*v};
      return dv::unexpected(quoted_failure(text, "ondalık sayıya çevrilemedi"));
    }
    case ValueKind::Boolean:
      if (auto v = parse_boolean_word(t)) return CellValue{*v};
      return dv::unexpected(quoted_failure(text, "mantıksal değere çevrilemedi"));
    case ValueKind::Text:
    case ValueKind::LocalTime: break;
  }
  return CellValue{std::string(text)};
}

CellValue convert_cell_to_kind(const CellValue& cell, ValueKind kind) {
  return std::visit(
      [kind](const auto& v) -> CellValue {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate> || std::is_same_v<V, dv::db::Bytes>) {
          // NULL and binary cells pass unchanged whatever kind is asked for.
          return v;
        } else if constexpr (std::is_same_v<V, bool>) {
          switch (kind) {
            case ValueKind::Integer: return std::int64_t{v ? 1 : 0};
            case ValueKind::Decimal: return v ? 1.0 : 0.0;
            case ValueKind::Boolean: return v;
            case ValueKind::Text:
            case ValueKind::LocalTime: return std::string(v ? "1" : "0");
          }
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          switch (kind) {
            case ValueKind::Integer: return v;
            // Past 2^53 not every integer has a double: 9007199254740993 becomes 9007199254740992.
            case ValueKind::Decimal: return static_cast<double>(v);
            case ValueKind::Boolean: return v != 0;
            case ValueKind::Text:
            case ValueKind::LocalTime: return std::to_string(v);
          }
        } else if constexpr (std::is_same_v<V, double>) {
          switch (kind) {
            // The fraction is cut off, not rounded: 2.9 gives 2 and -2.9 gives -2.
            case ValueKind::Integer: return saturate(v);
            case ValueKind::Decimal: return v;
            // NaN counts as true here, although as an Integer it becomes 0.
            case ValueKind::Boolean: return std::isnan(v) || v != 0.0;
            case ValueKind::Text:
            case ValueKind::LocalTime: return format_float_cell(v);
          }
        } else {
          if (kind == ValueKind::Text) return v;
          auto parsed = parse_text_cell(v, kind);
          if (parsed) return std::move(*parsed);
          return v;
        }
        return v;
      },
      cell);
}

std::string qualified_table_name(dv::db::ServerFlavour family, std::string_view table,
                                 const std::optional<std::string>& schema) {
  std::string out;
  // An empty schema counts as none. Each part is quoted on its own, so the dot between them stays
  // a separator.
  if (schema && !schema->empty()) {
    out = dv::db::quote_identifier_by_family(family, *schema);
    out += '.';
  }
  out += dv::db::quote_identifier_by_family(family, table);
  return out;
}

}  // namespace dv::export_
