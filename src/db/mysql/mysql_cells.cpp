/*
 * Names MySQL result columns and turns their values into cells or JSON text, along two paths. For
 * prepared statements, bind() picks a reading and a buffer for each column once, and convert()
 * then decodes whatever the latest fetch left in those buffers. For text-protocol rows,
 * text_convert() decodes the characters directly from the field's type. Both paths hand the value
 * to a sink, CellBuilder or JsonCellWriter, so the two output forms share one set of rules. bind()
 * must come before the fetches, and a row's values must be read before the next fetch overwrites
 * them.
 */
#include "db/mysql/mysql_cells.h"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace dv::db::mysql {

namespace {

// Bits of MYSQL_FIELD::flags, tested with a mask.
constexpr unsigned kUnsignedFlag = 0x20;
constexpr unsigned kBinaryFlag = 0x80;
constexpr unsigned kEnumFlag = 0x100;
// Compared with charsetnr as a whole number; it is not a flag bit.
constexpr unsigned kBinaryCharset = 63;
// First size of a variable-length buffer; longer values are fetched whole
// into their own text.
constexpr unsigned long kInitialBuffer = 256;

// A column holds bytes, not text, when it has the binary flag and the binary
// character set (the flag alone also marks _bin collations of text columns).
bool is_binary(const MYSQL_FIELD& f) { return (f.flags & kBinaryFlag) && f.charsetnr == kBinaryCharset; }

// Writes the last two digits only: 7 gives "07", but 123 would give "23". Callers with values of
// 100 or more must take another way, as append_hms does for hours.
void append_two(ShortText& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

// Appends nothing for zero, ".250" for 250000 and ".250001" for 250001.
void append_fraction(ShortText& out, unsigned long micros) {
  micros %= 1000000;
  if (micros == 0) return;
  const bool millis = micros % 1000 == 0;
  unsigned long v = millis ? micros / 1000 : micros;
  char digits[6];
  const int n = millis ? 3 : 6;
  // Filled from the right so that leading zeros survive: 5000 microseconds become v = 5 and the
  // digits "005".
  for (int i = n - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out += '.';
  out.append(std::string_view(digits, static_cast<std::size_t>(n)));
}

// The hours come separately from t because a TIME value adds its days to them, while a DATETIME
// passes t.hour alone.
void append_hms(ShortText& out, unsigned long hours, const MYSQL_TIME& t) {
  if (hours < 100) {
    append_two(out, static_cast<unsigned>(hours));
  } else {
    out += std::to_string(hours);  // at most 838 from the server
  }
  out += ':';
  append_two(out, t.minute);
  out += ':';
  append_two(out, t.second);
  append_fraction(out, t.second_part);
}

void append_ymd(ShortText& out, const MYSQL_TIME& t) {
  const unsigned y = t.year;
  // The fixed layout below has room for four year digits, so a longer year is written piece by
  // piece.
  if (y >= 10000) {
    out += std::to_string(y);
    out += '-';
    append_two(out, t.month);
    out += '-';
    append_two(out, t.day);
    return;
  }
  // Written whole: a date is a tenth of a row's cells.
  const auto digit = [](unsigned v) { return static_cast<char>('0' + v % 10); };
  // Each digit() call keeps only the last digit of its argument: for 2024, y / 100 is 20 and gives
  // '0'. A zero date comes out as "0000-00-00".
  const char ymd[10] = {digit(y / 1000), digit(y / 100), digit(y / 10), digit(y),           '-',
                        digit(t.month / 10), digit(t.month), '-',       digit(t.day / 10), digit(t.day)};
  out.append(std::string_view(ymd, sizeof ymd));
}

}  // namespace

// The result is a view of out, so out must stay alive and unchanged while the view is used. The
// same holds for the two formatters below.
std::string_view format_mysql_datetime(const MYSQL_TIME& t, ShortText& out) {
  out.clear();
  append_ymd(out, t);
  out += ' ';
  append_hms(out, t.hour, t);
  return out.view();
}

std::string_view format_mysql_date(const MYSQL_TIME& t, ShortText& out) {
  out.clear();
  append_ymd(out, t);
  return out.view();
}

std::string_view format_mysql_time(const MYSQL_TIME& t, ShortText& out) {
  out.clear();
  if (t.neg) out += '-';
  // Days are folded into hours: 34 days and 22 hours give 34 * 24 + 22 = 838.
  append_hms(out, static_cast<unsigned long>(t.day) * 24 + t.hour, t);
  return out.view();
}

std::string mysql_type_name(const MYSQL_FIELD& f) {
  const bool unsig = f.flags & kUnsignedFlag;
  auto integer = [&](const char* name) { return unsig ? std::string(name) + " UNSIGNED" : std::string(name); };
  switch (f.type) {
    // A display length of 1 is what marks a boolean, and it wins over the unsigned flag. bind()
    // and text_convert() make the same test, so the name shown and the kind of value agree.
    case MYSQL_TYPE_TINY: return f.length == 1 ? "BOOLEAN" : integer("TINYINT");
    case MYSQL_TYPE_SHORT: return integer("SMALLINT");
    case MYSQL_TYPE_INT24: return integer("MEDIUMINT");
    case MYSQL_TYPE_LONG: return integer("INT");
    case MYSQL_TYPE_LONGLONG: return integer("BIGINT");
    case MYSQL_TYPE_FLOAT: return "FLOAT";
    case MYSQL_TYPE_DOUBLE: return "DOUBLE";
    case MYSQL_TYPE_NULL: return "NULL";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return "DECIMAL";
    case MYSQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return "DATE";
    case MYSQL_TYPE_TIME: return "TIME";
    case MYSQL_TYPE_DATETIME: return "DATETIME";
    case MYSQL_TYPE_YEAR: return "YEAR";
    case MYSQL_TYPE_BIT: return "BIT";
    case MYSQL_TYPE_ENUM: return "ENUM";
    case MYSQL_TYPE_SET: return "SET";
    case MYSQL_TYPE_GEOMETRY: return "GEOMETRY";
    case MYSQL_TYPE_JSON: return "JSON";
    // An ENUM column can arrive with the plain string type, told apart only by its flag.
    case MYSQL_TYPE_STRING:
      if (is_binary(f)) return "BINARY";
      if (f.flags & kEnumFlag) return "ENUM";
      return "CHAR";
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING: return is_binary(f) ? "VARBINARY" : "VARCHAR";
    // The BLOB and TEXT families share type codes; only is_binary() separates them.
    case MYSQL_TYPE_TINY_BLOB: return is_binary(f) ? "TINYBLOB" : "TINYTEXT";
    case MYSQL_TYPE_BLOB: return is_binary(f) ? "BLOB" : "TEXT";
    case MYSQL_TYPE_MEDIUM_BLOB: return is_binary(f) ? "MEDIUMBLOB" : "MEDIUMTEXT";
    case MYSQL_TYPE_LONG_BLOB: return is_binary(f) ? "LONGBLOB" : "LONGTEXT";
    default: return "UNKNOWN";
  }
}

// Hands the client pointers into columns_, which it fills on each fetch. Neither columns_ nor its
// buffers may be resized until the next bind.
bool MysqlRowReader::bind(MYSQL_STMT* stmt, MYSQL_RES* metadata) {
  const unsigned n = mysql_num_fields(metadata);
  const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  fetch_error_.reset();
  columns_.clear();
  // Sized in full before the loop, because growing the vector later would move the columns and
  // leave the addresses stored in binds_ dangling.
  columns_.resize(n);
  binds_.assign(n, MYSQL_BIND{});
  for (unsigned i = 0; i < n; ++i) {
    const MYSQL_FIELD& f = fields[i];
    Column& c = columns_[i];
    MYSQL_BIND& b = binds_[i];
    c.name.assign(f.name, f.name_length);
    c.type_name = mysql_type_name(f);
    c.type = f.type;
    b.length = &c.length;
    b.is_null = &c.is_null;
    b.error = &c.error;
    const bool unsig = f.flags & kUnsignedFlag;
    // Fixed-size values share one union; the reading stored here tells convert() which member the
    // client filled.
    auto fixed = [&](enum_field_types t, Reading r) {
      b.buffer_type = t;
      b.buffer = &c.fixed;
      b.buffer_length = sizeof c.fixed;
      b.is_unsigned = unsig;
      c.reading = r;
    };
    // Asking for the BLOB type delivers the value's bytes as they are, decimals as their digits
    // included. Values over the initial size are completed later by take_bytes().
    auto variable = [&](Reading r) {
      c.buffer.resize(kInitialBuffer);
      b.buffer_type = MYSQL_TYPE_BLOB;
      b.buffer = c.buffer.data();
      b.buffer_length = c.buffer.size();
      c.reading = r;
    };
    switch (f.type) {
      case MYSQL_TYPE_NULL: fixed(MYSQL_TYPE_NULL, Reading::Null); break;
      case MYSQL_TYPE_TINY:
      case MYSQL_TYPE_SHORT:
      case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_LONG:
      case MYSQL_TYPE_LONGLONG:
        // Every integer width is widened to 64 bits. Only an unsigned BIGINT can exceed the signed
        // range, so it alone needs UInt; an unsigned INT tops out at 4294967295 and fits Int.
        fixed(MYSQL_TYPE_LONGLONG, f.type == MYSQL_TYPE_TINY && f.length == 1 ? Reading::Bool
                                   : unsig && f.type == MYSQL_TYPE_LONGLONG   ? Reading::UInt
                                                                              : Reading::Int);
        break;
      case MYSQL_TYPE_YEAR: fixed(MYSQL_TYPE_LONGLONG, Reading::Year); break;
      case MYSQL_TYPE_FLOAT: fixed(MYSQL_TYPE_FLOAT, Reading::Float); break;
      case MYSQL_TYPE_DOUBLE: fixed(MYSQL_TYPE_DOUBLE, Reading::Double); break;
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP: fixed(f.type, Reading::DateTime); break;
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_NEWDATE: fixed(MYSQL_TYPE_DATE, Reading::Date); break;
      case MYSQL_TYPE_TIME: fixed(MYSQL_TYPE_TIME, Reading::Time); break;
      case MYSQL_TYPE_DECIMAL:
      case MYSQL_TYPE_NEWDECIMAL: variable(Reading::Decimal); break;
      case MYSQL_TYPE_BIT:
        variable(Reading::Bit);
        // Kept because convert() returns a BIT value as an integer only up to 63 bits.
        c.bit_width = static_cast<unsigned>(f.length);
        break;
      case MYSQL_TYPE_GEOMETRY: variable(Reading::Binary); break;
      case MYSQL_TYPE_JSON:
      case MYSQL_TYPE_ENUM:
      case MYSQL_TYPE_SET: variable(Reading::Text); break;
      default: variable(is_binary(f) ? Reading::Binary : Reading::Text); break;
    }
  }
  return mysql_stmt_bind_result(stmt, binds_.data()) == 0;
}

bool MysqlRowReader::take_sent_names(const MYSQL* m) {
  // With no field list, or a different number of columns, names cannot be matched by position, so
  // the old ones stay.
  if (!m->fields || m->field_count != columns_.size()) return false;
  bool renamed = false;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view sent(m->fields[i].name, m->fields[i].name_length);
    if (sent == columns_[i].name) continue;
    // Only the name is replaced; the reading, type name and buffer remain as bind() chose them.
    columns_[i].name.assign(sent);
    renamed = true;
  }
  return renamed;
}

std::vector<ColumnMeta> MysqlRowReader::column_metas() const {
  std::vector<ColumnMeta> out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(ColumnMeta{c.name, c.type_name});
  return out;
}

// Returns an owned copy of the value, or an empty string with fetch_error_ set when it could not
// be read whole.
std::string MysqlRowReader::take_bytes(MYSQL_STMT* stmt, std::size_t index, Column& c) {
  const unsigned long have = binds_[index].buffer_length;
  // c.length is the value's full length even when the buffer took only part of it: 256 bytes fit
  // and are copied, 300 need the second fetch.
  if (c.length <= have) return std::string(c.buffer.data(), c.length);
  // Longer than the bound buffer: fetch the whole value into its own text.
  std::string out(c.length, '\0');
  MYSQL_BIND b{};
  unsigned long len = 0;
  b.buffer_type = MYSQL_TYPE_BLOB;
  b.buffer = out.data();
  b.buffer_length = c.length;
  b.length = &len;
  // Success alone is not enough: the length reported must also match the one from the row fetch.
  if (mysql_stmt_fetch_column(stmt, &b, static_cast<unsigned>(index), 0) != 0 || len != c.length) {
    // The first bytes alone are not the value: a grid edit would write
    // them back as if they were.
    if (!fetch_error_) {
      // The first failure is kept, and it stays until the next bind, so later good values do not
      // hide it.
      const char* why = mysql_stmt_error(stmt);
      fetch_error_ = "'" + c.name + "' sütununun değeri tam okunamadı: " + (why && *why ? why : "bilinmeyen hata");
    }
    out.clear();
  }
  return out;
}

// Avoids a copy for values that fit. The view lasts until the next fetch, or as long as spill when
// the value went there.
std::string_view MysqlRowReader::value_bytes(MYSQL_STMT* stmt, std::size_t index, std::string& spill) {
  Column& c = columns_[index];
  if (c.length <= binds_[index].buffer_length) return {c.buffer.data(), c.length};
  spill = take_bytes(stmt, index, c);
  return spill;
}

CellValue MysqlRowReader::cell(MYSQL_STMT* stmt, std::size_t index) {
  CellBuilder b;
  convert(stmt, index, b);
  return std::move(b.cell);
}

void MysqlRowReader::write_json(MYSQL_STMT* stmt, std::size_t index, std::string& out) {
  JsonCellWriter w{out};
  convert(stmt, index, w);
}

namespace {

// The one conversion of a text-protocol value, as convert() hands a prepared one.
template <class Sink>
void text_convert(const MYSQL_FIELD& f, const char* data, unsigned long length, Sink& sink) {
  // A null pointer is SQL NULL; an empty string has a non-null pointer and a length of 0, and goes
  // on to the conversion.
  if (!data) return sink.null();
  const std::string_view v(data, length);
  switch (f.type) {
    case MYSQL_TYPE_NULL: return sink.null();
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: {
      std::int64_t n = 0;
      // The whole text must parse. "18446744073709551615" overflows the signed 64-bit n and is
      // passed on as text instead of a wrong number.
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // Beyond a signed cell (a large unsigned value): its exact digits.
      if (ec != std::errc() || end != v.data() + v.size()) return sink.text(v);
      if (f.type == MYSQL_TYPE_TINY && f.length == 1) return sink.boolean(n != 0);
      return sink.integer(n);
    }
    case MYSQL_TYPE_FLOAT:
    // strtod needs a terminating zero, which a view does not promise, hence the copy.
    case MYSQL_TYPE_DOUBLE: return sink.floating(std::strtod(std::string(v).c_str(), nullptr));
    case MYSQL_TYPE_BIT: {
      // 63 bits always fit a signed integer, while a 64-bit value could turn negative; more than 8
      // bytes would shift the leading ones out of n.
      if (f.length > 63 || v.size() > 8) return sink.bytes(v);
      std::uint64_t n = 0;
      // The first byte is the most significant: 0x01 0x02 gives 1 * 256 + 2 = 258.
      for (unsigned char b : v) n = (n << 8) | b;
      return sink.integer(static_cast<std::int64_t>(n));
    }
    case MYSQL_TYPE_GEOMETRY: return sink.bytes(v);
    // Numbers and times carry the binary flag and character set: their text
    // is what the prepared reading gives.
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return hand_number_text(v, sink);
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return hand_plain_text(v, sink);
    default:
      // Binary columns skip the text check, so their bytes stay bytes even when they happen to
      // form valid text.
      if (is_binary(f)) return sink.bytes(v);
      return hand_text_or_bytes(v, sink);
  }
}

}  // namespace

CellValue mysql_text_cell(const MYSQL_FIELD& f, const char* data, unsigned long length) {
  CellBuilder b;
  text_convert(f, data, length, b);
  return std::move(b.cell);
}

void mysql_write_text_json(const MYSQL_FIELD& f, const char* data, unsigned long length, std::string& out) {
  JsonCellWriter w{out};
  text_convert(f, data, length, w);
}

}  // namespace dv::db::mysql
