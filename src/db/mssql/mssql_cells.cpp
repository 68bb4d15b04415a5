/*
 * Turns the current row of a db-lib result into CellValues and names column types.
 * mssql_cell_value dispatches on the type db-lib reports for the data, copies the raw bytes into a
 * typed value and formats dates, decimals and GUIDs as text through the helpers above it.
 * mssql_column_type instead prefers the type the server declared. The cell functions read db-lib's
 * row buffer, so a row must have been fetched first. Column numbers are db-lib's, starting at 1.
 */
#include "db/mssql/mssql_cells.h"

#include <sybfront.h>
#include <sybdb.h>

#include <fmt/format.h>

#include <cstring>

#include "db/datetime_text.h"

namespace dv::db::mssql {

namespace {

// Types db-lib's header leaves unnamed.
constexpr int kGuidType = 0x24;
constexpr int kXmlType = 0xF1;

// Names a nullable integer by its declared width in bytes; a width other than 1, 2, 4 or 8 gives
// the generic Intn.
std::string int_name(int len) {
  switch (len) {
    case 1: return "Int1";
    case 2: return "Int2";
    case 4: return "Int4";
    case 8: return "Int8";
  }
  return "Intn";
}

// The date of DAYS after 1900-01-01 (negative before it).
CivilDate civil_from_1900(std::int64_t days) { return civil_from_days(days - 25567); }

// Splits nanoseconds since midnight into clock fields. The hour wraps at 24, so whole days must be
// carried into the date beforehand.
TimeOfDay time_from_nanos(std::uint64_t ns) {
  TimeOfDay t;
  t.nanos = static_cast<std::uint32_t>(ns % 1000000000ULL);
  std::uint64_t s = ns / 1000000000ULL;
  t.second = static_cast<int>(s % 60);
  t.minute = static_cast<int>(s / 60 % 60);
  t.hour = static_cast<int>(s / 3600 % 24);
  return t;
}

// The sign is taken off first so that division and remainder work on a positive number: -330 gives
// -05:30.
std::string offset_text(int minutes) {
  const char sign = minutes < 0 ? '-' : '+';
  const int m = minutes < 0 ? -minutes : minutes;
  return fmt::format("{}{:02}:{:02}", sign, m / 60, m % 60);
}

// The message counts columns from 0 while db-lib counts from 1, hence the subtraction.
DbError unreadable(int column, const std::string& why) {
  return DbError::query(fmt::format("MSSQL kolon {} değeri çözümlenemedi: {}", column - 1, why));
}

// Handles the four newer date and time types, which db-lib delivers in one shared struct. Its time
// counts units of 100 ns since midnight and its date counts days since 1900-01-01.
DbResult<CellValue> date_time_all(int type, int column, const BYTE* data, DBINT len) {
  if (static_cast<std::size_t>(len) < sizeof(DBDATETIMEALL)) return db_fail(unreadable(column, "Conversion error: short value"));
  DBDATETIMEALL v;
  std::memcpy(&v, data, sizeof v);
  const std::uint64_t ns_of_day = v.time * 100ULL;
  const std::int64_t day_ns = 86400LL * 1000000000LL;
  if (type == SYBMSTIME) return CellValue(time_text(time_from_nanos(ns_of_day)));
  if (type == SYBMSDATE) return CellValue(date_text(civil_from_1900(v.date)));
  std::int64_t days = v.date;
  std::int64_t ns = static_cast<std::int64_t>(ns_of_day);
  if (type == SYBMSDATETIMEOFFSET) {
    // The wire holds the UTC instant; the text shows the local time.
    ns += static_cast<std::int64_t>(v.offset) * 60LL * 1000000000LL;
    while (ns < 0) ns += day_ns, --days;
    while (ns >= day_ns) ns -= day_ns, ++days;
    return CellValue(datetime_text(civil_from_1900(days), time_from_nanos(static_cast<std::uint64_t>(ns))) +
                     offset_text(v.offset));
  }
  return CellValue(datetime_text(civil_from_1900(days), time_from_nanos(static_cast<std::uint64_t>(ns))));
}

}  // namespace

// Gives nullopt when there is no column, when the value cannot be read or when it is not text; the
// read error itself is dropped.
std::optional<std::string> mssql_row_first_text(DbProc* proc) {
  if (dbnumcols(proc) < 1) return std::nullopt;
  auto v = mssql_cell_value(proc, 1);
  if (!v || cell_kind(*v) != CellKind::Text) return std::nullopt;
  return std::get<std::string>(std::move(*v));
}

// Writes the digits from the unscaled integer, avoiding the rounding a double would bring. The
// result has at least one digit on each side of the point: magnitude 5 with scale 2 gives 0.05,
// and 12 with scale 0 gives 12.0.
std::string mssql_decimal_text(bool negative, unsigned __int128 magnitude, int scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  // Pads to scale + 1 digits so that one remains before the point: 5 at scale 2 becomes 005.
  if (static_cast<int>(digits.size()) <= scale) digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
  std::string out = negative ? "-" : "";
  out.append(digits, 0, digits.size() - static_cast<std::size_t>(scale));
  out += '.';
  out += scale > 0 ? digits.substr(digits.size() - static_cast<std::size_t>(scale)) : "0";
  return out;
}

// The first three groups are stored low byte first and are therefore printed in reverse; the last
// eight bytes are printed in order.
std::string mssql_guid_text(const std::uint8_t* g) {
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                     g[15]);
}

std::string mssql_column_type(DbProc* proc, int column) {
  DBCOL2 info{};
  info.SizeOfStruct = sizeof info;
  int type = dbcoltype(proc, column);
  int len = dbcollen(proc, column);
  // The call fails for xml, whose declaration text db-lib cannot write, but
  // only after it has filled in the server's type: a type of 0 means none.
  (void)dbtablecolinfo(proc, column, reinterpret_cast<DBCOL*>(&info));
  // The server's declared type and length replace db-lib's own, which may be a converted type. The
  // codes in the switch are these wire types.
  if (info.ServerType != 0) {
    type = info.ServerType;
    len = info.MaxLength;
  }
  switch (type) {
    case 0x1F: return "Null";
    case 0x32: return "Bit";
    case 0x30: return "Int1";
    case 0x34: return "Int2";
    case 0x38: return "Int4";
    case 0x7F: return "Int8";
    case 0x26: return int_name(len);
    case 0x3A: return "Datetime4";
    case 0x3D: return "Datetime";
    case 0x6F: return "Datetimen";
    case 0x3B: return "Float4";
    case 0x3E: return "Float8";
    // A nullable float has one code for both sizes, so the length decides: 4 is Float4, 8 is
    // Float8.
    case 0x6D: return len == 4 ? "Float4" : len == 8 ? "Float8" : "Floatn";
    case 0x3C: case 0x6E: return "Money";
    case 0x7A: return "Money4";
    case 0x24: return "Guid";
    case 0x68: return "Bitn";
    case 0x6A: return "Decimaln";
    case 0x6C: return "Numericn";
    case 0x28: return "Daten";
    case 0x29: return "Timen";
    case 0x2A: return "Datetime2";
    case 0x2B: return "DatetimeOffsetn";
    case 0xA5: return "BigVarBin";
    case 0xA7: return "BigVarChar";
    case 0xAD: return "BigBinary";
    case 0xAF: return "BigChar";
    case 0xE7: return "NVarchar";
    case 0xEF: return "NChar";
    case 0xF1: return "Xml";
    case 0xF0: return "Udt";
    case 0x23: return "Text";
    case 0x22: return "Image";
    case 0x63: return "NText";
    case 0x62: return "SSVariant";
  }
  return fmt::format("Type{}", type);
}

DbResult<CellValue> mssql_cell_value(DbProc* proc, int column) {
  const BYTE* data = dbdata(proc, column);
  const DBINT len = dbdatlen(proc, column);
  const int type = dbcoltype(proc, column);
  // A null data pointer is taken as SQL NULL, and the check must precede the reads below.
  if (!data) return CellValue();
  // Copies through memcpy because the row buffer need not be aligned for the target type; the
  // argument only supplies the type.
  auto fixed = [&](auto v) {
    std::memcpy(&v, data, sizeof v);
    return v;
  };
  switch (type) {
    case SYBINT1: return CellValue(static_cast<std::int64_t>(fixed(std::uint8_t{})));
    case SYBINT2: return CellValue(static_cast<std::int64_t>(fixed(std::int16_t{})));
    case SYBINT4: return CellValue(static_cast<std::int64_t>(fixed(std::int32_t{})));
    case SYBINT8: return CellValue(fixed(std::int64_t{}));
    case SYBBIT: case SYBBITN: return CellValue(data[0] != 0);
    case SYBREAL: return CellValue(static_cast<double>(fixed(float{})));
    case SYBFLT8: return CellValue(fixed(double{}));
    case SYBMONEY: {
      DBMONEY m = fixed(DBMONEY{});
      // Joins the two 32-bit halves into a signed count of ten-thousandths: high 0 and low 12345
      // give 1.2345. The low half must stay unsigned so that its top bit does not spread into the
      // high half.
      const auto scaled = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.mnyhigh)) << 32) | m.mnylow);
      return CellValue(static_cast<double>(scaled) / 10000.0);
    }
    case SYBMONEY4: return CellValue(static_cast<double>(fixed(DBMONEY4{}).mny4) / 10000.0);
    case SYBDECIMAL: case SYBNUMERIC: {
      // Indexed by precision, it gives the bytes in use including the sign byte at array[0].
      // Precision 10 gives 6, so five magnitude bytes are read, most significant first.
      static constexpr int kBytes[] = {1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9, 9, 9,
                                       10, 10, 11, 11, 11, 12, 12, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17, 17};
      DBNUMERIC n = fixed(DBNUMERIC{});
      const int bytes = n.precision <= 38 ? kBytes[n.precision] : 17;
      unsigned __int128 mag = 0;
      for (int i = 1; i < bytes; ++i) mag = (mag << 8) | n.array[i];
      return CellValue(mssql_decimal_text(n.array[0] != 0, mag, n.scale));
    }
    case kGuidType: {
      // db-lib holds the first three groups as host integers.
      std::uint8_t wire[16];
      std::memcpy(wire, data, 16);
      return CellValue(mssql_guid_text(wire));
    }
    case SYBCHAR: case SYBVARCHAR: case SYBTEXT: case SYBNVARCHAR: case SYBNTEXT: case kXmlType:
      return CellValue(std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len)));
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE:
      return CellValue(Bytes(data, data + len));
    case SYBDATETIME: {
      DBDATETIME d = fixed(DBDATETIME{});
      // dttime counts 1/300 seconds: 300 ticks give 1,000,000,000 ns. Multiplying before dividing
      // keeps the fraction, and a day's ticks fit easily in 64 bits.
      const std::uint64_t ns = static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.dttime)) * 10000000ULL / 3ULL;
      return CellValue(datetime_text(civil_from_1900(d.dtdays), time_from_nanos(ns)));
    }
    case SYBDATETIME4: {
      DBDATETIME4 d = fixed(DBDATETIME4{});
      return CellValue(datetime_text(civil_from_1900(d.days), time_from_nanos(d.minutes * 60ULL * 1000000000ULL)));
    }
    case SYBMSDATE: case SYBMSTIME: case SYBMSDATETIME2: case SYBMSDATETIMEOFFSET:
      return date_time_all(type, column, data, len);
  }
  // A type without a case is an error that names its code, so unknown bytes are not passed on as
  // text.
  return db_fail(unreadable(column, fmt::format("Conversion error: type {} is not read", type)));
}

}  // namespace dv::db::mssql
