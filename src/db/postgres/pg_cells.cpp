/*
 * Turns the text PostgreSQL sends for a value into the form the reply uses. A column's type id
 * picks a reading once per result, and each value is then converted by that reading into a sink.
 * The date and time parsers share one cursor: each small reader checks its piece and moves the
 * position on, and a text counts as read only when the cursor reaches its end. A false result
 * means the text did not fit, and the conversion then hands over the original text.
 */
#include "db/postgres/pg_cells.h"

#include "db/datetime_text.h"
#include "db/postgres/pg_connection.h"
#include "db/postgres/type_names.h"

namespace dv::db::postgres {

namespace {

// Reads the fixed-width digits at pos; false when they are not all digits.
bool fixed_digits(std::string_view s, std::size_t& pos, std::size_t n, std::int64_t& out) {
  // On failure pos stays where it was, though out may already hold part of the number.
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// "YYYY-MM-DD" with four or more year digits.
bool read_date(std::string_view s, std::size_t& pos, CivilDate& d) {
  std::size_t digits = 0;
  while (pos + digits < s.size() && s[pos + digits] >= '0' && s[pos + digits] <= '9') ++digits;
  // Longer years such as 10000 pass whole; the cap of nine digits keeps the later arithmetic in
  // seconds far from overflowing 64 bits.
  if (digits < 4 || digits > 9) return false;
  std::int64_t month, day;
  if (!fixed_digits(s, pos, digits, d.year) || !expect(s, pos, '-') || !fixed_digits(s, pos, 2, month) ||
      !expect(s, pos, '-') || !fixed_digits(s, pos, 2, day))
    return false;
  d.month = static_cast<int>(month);
  d.day = static_cast<int>(day);
  return true;
}

// "HH:MM:SS" with an optional fraction of up to six digits.
bool read_clock(std::string_view s, std::size_t& pos, TimeOfDay& t) {
  std::int64_t h, m, sec;
  if (!fixed_digits(s, pos, 2, h) || !expect(s, pos, ':') || !fixed_digits(s, pos, 2, m) || !expect(s, pos, ':') ||
      !fixed_digits(s, pos, 2, sec))
    return false;
  t.hour = static_cast<int>(h);
  t.minute = static_cast<int>(m);
  t.second = static_cast<int>(sec);
  std::uint32_t micros = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    // A seventh digit is left unread, and the caller's check of what follows then refuses the
    // text.
    while (pos < s.size() && n < 6 && s[pos] >= '0' && s[pos] <= '9') {
      micros = micros * 10 + static_cast<std::uint32_t>(s[pos++] - '0');
      ++n;
    }
    if (n == 0) return false;
    // Scales short fractions up to microseconds: ".25" reads as 25 with n = 2, and four more
    // rounds make it 250000.
    for (; n < 6; ++n) micros *= 10;
  }
  t.nanos = micros * 1000;
  return true;
}

// "+HH", "+HH:MM" or "+HH:MM:SS", in seconds east of UTC.
bool read_offset(std::string_view s, std::size_t& pos, std::int64_t& seconds) {
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return false;
  const bool west = s[pos++] == '-';
  std::int64_t h, m = 0, sec = 0;
  if (!fixed_digits(s, pos, 2, h)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!fixed_digits(s, pos, 2, m)) return false;
    if (pos < s.size() && s[pos] == ':' && !(++pos, fixed_digits(s, pos, 2, sec))) return false;
  }
  // The sign covers the whole sum, so "-03:30" is -12600 and not -3 hours plus 30 minutes.
  seconds = (h * 3600 + m * 60 + sec) * (west ? -1 : 1);
  return true;
}

// A trailing " BC" turns the year into the astronomical one (1 BC is 0).
bool read_era(std::string_view s, std::size_t& pos, CivilDate& d) {
  // The era must be all that is left, so this doubles as the end-of-text check. "0044-03-15 BC"
  // gets year 1 - 44 = -43.
  if (s.substr(pos) == " BC") {
    d.year = 1 - d.year;
    pos = s.size();
  }
  return pos == s.size();
}

}  // namespace

// out is written only after the whole text has matched.
bool pg_reformat_date(std::string_view s, std::string& out) {
  std::size_t pos = 0;
  CivilDate d;
  if (!read_date(s, pos, d) || !read_era(s, pos, d)) return false;
  assign_date_text(d, out);
  return true;
}

bool pg_reformat_time(std::string_view s, std::string& out) {
  std::size_t pos = 0;
  TimeOfDay t;
  if (!read_clock(s, pos, t) || pos != s.size()) return false;
  assign_time_text(t, out);
  return true;
}

bool pg_reformat_timestamp(std::string_view s, bool with_zone, std::string& out) {
  std::size_t pos = 0;
  CivilDate d;
  TimeOfDay t;
  std::int64_t offset = 0;
  if (!read_date(s, pos, d) || !expect(s, pos, ' ') || !read_clock(s, pos, t)) return false;
  // Without with_zone an offset in the text stays unread, and the era check then refuses the
  // value.
  if (with_zone && !read_offset(s, pos, offset)) return false;
  if (!read_era(s, pos, d)) return false;
  if (offset != 0) {
    // The session runs in UTC, so this is only a caller's own time zone.
    std::int64_t secs = days_from_civil(d) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - offset;
    std::int64_t days = secs / 86400;
    // Division rounds toward zero, so a negative total needs one day less. With secs = -7200, days
    // goes from 0 to -1 and 79200 s remain, which is 22:00 on the day before. The fraction needs
    // no change, as offsets are whole seconds.
    if (secs % 86400 < 0) --days;
    secs -= days * 86400;
    d = civil_from_days(days);
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
  }
  assign_datetime_text(d, t, out);
  if (with_zone) out += "+00:00";
  return true;
}

// Appends to out, and may leave part of the bytes there when it returns false; pg_convert clears
// its buffer first and drops it on failure.
bool pg_decode_bytea(std::string_view s, std::string& out) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (s.substr(0, 2) == "\\x") {
    // The prefix is two characters long, so an even total means the digits pair up and s[i + 1]
    // stays in range.
    if (s.size() % 2 != 0) return false;
    out.reserve(out.size() + (s.size() - 2) / 2);
    for (std::size_t i = 2; i < s.size(); i += 2) {
      const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
      if (hi < 0 || lo < 0) return false;
      // The first digit is the high half: "4a" gives 4 << 4 | 10 = 74.
      out += static_cast<char>(hi << 4 | lo);
    }
    return true;
  }
  // The escape form: "\\" for a backslash, "\ooo" in octal, other bytes as
  // they are.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    // Three digits must follow the backslash, so index i + 3 has to exist.
    if (i + 3 >= s.size()) return false;
    int v = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
      const char c = s[i + k];
      if (c < '0' || c > '7') return false;
      v = v * 8 + (c - '0');
    }
    // Three octal digits reach 511, more than a byte holds; "\101" gives 65 and passes.
    if (v > 255) return false;
    out += static_cast<char>(v);
    i += 3;
  }
  return true;
}

// A type not listed here, such as an array or an enum, is shown as the server wrote it.
PgReading pg_reading_of(unsigned oid) {
  switch (oid) {
    case pg_oid::kBool: return PgReading::Bool;
    case pg_oid::kInt2:
    case pg_oid::kInt4:
    case pg_oid::kInt8: return PgReading::Int;
    case pg_oid::kFloat4:
    case pg_oid::kFloat8: return PgReading::Float;
    case pg_oid::kJson:
    case pg_oid::kJsonb: return PgReading::Json;
    case pg_oid::kTimestamp: return PgReading::Timestamp;
    case pg_oid::kTimestamptz: return PgReading::TimestampTz;
    case pg_oid::kDate: return PgReading::Date;
    case pg_oid::kTime: return PgReading::Time;
    case pg_oid::kBytea: return PgReading::Bytea;
    case pg_oid::kNumeric: return PgReading::Numeric;  // its exact digits, as text
    default: return PgReading::Text;
  }
}

// Must run before values are read: with no readings every column counts as outside the row and
// converts to null. Clearing first lets one reader be bound again to a result with other columns.
void PgRowReader::bind(const PGresult* result) {
  readings_.clear();
  const int n = PQnfields(result);
  readings_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) readings_.push_back(pg_reading_of(PQftype(result, i)));
  bound_ = true;
}

// Works from the result and not from the bound readings, so it does not depend on bind. A type the
// connection has not learned is named by its number.
std::vector<ColumnMeta> PgRowReader::column_metas(const PGresult* result, const PgConnection& conn) const {
  std::vector<ColumnMeta> out;
  const int n = PQnfields(result);
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(ColumnMeta{PQfname(result, i), conn.type_name(PQftype(result, i))});
  return out;
}

// Shares convert with write_json and differs only in the sink, so both read a value by the same
// rules.
CellValue PgRowReader::cell(const PGresult* result, int row, std::size_t column) {
  CellBuilder b;
  convert(result, row, column, b);
  return std::move(b.cell);
}

void PgRowReader::write_json(const PGresult* result, int row, std::size_t column, std::string& out) {
  JsonCellWriter w{out};
  convert(result, row, column, w);
}

}  // namespace dv::db::postgres
