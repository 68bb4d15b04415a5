/*
 * Writes a PortableType as the column type text of the target database. render_column_type picks
 * the renderer by dialect, and each renderer switches on the kind and returns SQL, appending to
 * the caller's warnings in some of the cases where the target type differs from the source. The
 * table and column names serve those warnings alone; the head is what the CHECK of an enum column
 * refers to, so the MySQL renderer, which has a native ENUM, does not take it. Custom types pass
 * through as their raw SQL.
 */
#include <algorithm>
#include <fmt/format.h>

#include "core/text/utf8.h"
#include "migrate/phased_ddl.h"

namespace dv::migrate {

namespace {

using K = PortableKind;

// Only appends, so the warnings of many columns can gather in one list. The braces fill
// MigrationWarning by position and depend on its member order.
void warn(std::vector<MigrationWarning>& warnings, const std::string& table, const std::string& column,
          WarningSeverity severity, std::string_view code, std::string message) {
  warnings.push_back({table, column, severity, std::string(code), std::move(message)});
}

// The reverse of paren_value_list: it's is written as 'it''s', so a quote in a value cannot end
// the literal early. An empty list gives an empty text.
std::string value_list(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += '\'';
    for (char c : values[i]) {
      out += c;
      if (c == '\'') out += '\'';
    }
    out += '\'';
  }
  return out;
}

// A CHECK-bound enum column holds its longest value (50 at least).
std::size_t enum_width(const std::vector<std::string>& values) {
  std::size_t width = 50;
  // Measured in characters, not bytes, so a value with accented letters does not widen the column
  // for its extra UTF-8 bytes.
  for (const auto& v : values) width = std::max(width, dv::text::utf8_char_count(v));
  return width;
}

// A precision of 0 gives the bare name, which leaves the precision to the target's own default.
// Otherwise it is cut to the cap: 7 with a cap of 6 gives DATETIME(6), and 3 gives DATETIME(3).
std::string temporal(std::string_view name, std::uint8_t precision, std::uint8_t cap) {
  if (precision == 0) return std::string(name);
  return fmt::format("{}({})", name, std::min(precision, cap));
}

std::string mysql_sized(std::optional<std::uint64_t> m, std::string_view kind) {
  // The tests run from small to large and the first that holds wins: 255 is TINY, 256 to 65535 has
  // no prefix, up to 16777215 is MEDIUM. Anything larger, or no bound at all, is LONG.
  std::string_view size = !m ? "LONG" : *m < 256 ? "TINY" : *m <= 65535 ? "" : *m <= 16777215 ? "MEDIUM" : "LONG";
  return std::string(size) + std::string(kind);
}

std::string render_mysql(const PortableType& t, const std::string& table, const std::string& column,
                         std::vector<MigrationWarning>& w) {
  auto sign = [&](std::string_view name) { return std::string(name) + (t.is_unsigned ? " UNSIGNED" : ""); };
  switch (t.kind) {
    case K::TinyInt: return sign("TINYINT");
    case K::SmallInt: return sign("SMALLINT");
    case K::Int: return sign("INT");
    case K::BigInt: return sign("BIGINT");
    case K::Decimal: return fmt::format("DECIMAL({},{})", t.precision, t.scale);
    case K::Float: return "FLOAT";
    case K::Double: return "DOUBLE";
    case K::Boolean: return "TINYINT(1)";
    case K::Char: return fmt::format("CHAR({})", t.length);
    case K::VarChar:
      // At four bytes a character, 16383 characters take 65532 bytes, just under MySQL's row limit
      // of 65535. One character more and the column becomes MEDIUMTEXT, with a warning.
      if (t.length <= 16383) return fmt::format("VARCHAR({})", t.length);
      warn(w, table, column, WarningSeverity::Warning, "W_VARCHAR_TEXT",
           fmt::format("VARCHAR({}) MySQL satır boyutu limitini aşabileceğinden MEDIUMTEXT yapıldı.", t.length));
      return "MEDIUMTEXT";
    case K::Text: return mysql_sized(t.max_bytes, "TEXT");
    case K::Binary: return fmt::format("BINARY({})", t.length);
    case K::VarBinary: return fmt::format("VARBINARY({})", t.length);
    case K::Blob: return mysql_sized(t.max_bytes, "BLOB");
    case K::Date: return "DATE";
    case K::Time: return temporal("TIME", t.precision, 6);
    case K::DateTime:
      // Reported only when digits are lost: a SQL Server datetime2 read with its default of 7 is
      // cut to 6, while DATETIME(6) passes silently.
      if (t.precision > 6)
        warn(w, table, column, WarningSeverity::Info, "I_DATETIME_PRECISION",
             fmt::format("DATETIME({}) hassasiyeti MySQL'de en fazla 6 desteklendiği için 6'ya indirildi.",
                         t.precision));
      return temporal("DATETIME", t.precision, 6);
    case K::DateTimeTz: return temporal("TIMESTAMP", t.precision, 6);
    case K::Uuid:
      warn(w, table, column, WarningSeverity::Info, "I_UUID_CHAR36", "UUID tipi MySQL için CHAR(36) olarak eşlendi.");
      // A UUID in text form is 32 hexadecimal digits and 4 hyphens.
      return "CHAR(36)";
    case K::Json: return "JSON";
    case K::Enum: return "ENUM(" + value_list(t.values) + ")";
    case K::Set: return "SET(" + value_list(t.values) + ")";
    case K::Custom: return t.raw_sql;
  }
  // Reached by a kind that has no case above; it is then written like Custom. The other two
  // renderers end the same way.
  return t.raw_sql;
}

std::string render_mssql(const PortableType& t, std::string_view head, const std::string& table,
                         const std::string& column, std::vector<MigrationWarning>& w) {
  switch (t.kind) {
    // SQL Server's tinyint has no negative values, so a signed one needs smallint. The unsigned
    // kinds below move up one size for the same reason of range: 65535 does not fit smallint, and
    // the largest unsigned 64-bit number has 20 digits, hence decimal(20,0).
    case K::TinyInt: return t.is_unsigned ? "tinyint" : "smallint";
    case K::SmallInt: return t.is_unsigned ? "int" : "smallint";
    case K::Int: return t.is_unsigned ? "bigint" : "int";
    case K::BigInt: return t.is_unsigned ? "decimal(20,0)" : "bigint";
    case K::Decimal: return fmt::format("decimal({},{})", t.precision, t.scale);
    // In SQL Server real is the 4-byte type and a plain float the 8-byte one, so the two names are
    // not swapped here.
    case K::Float: return "real";
    case K::Double: return "float";
    case K::Boolean: return "bit";
    case K::Char: return fmt::format("nchar({})", t.length);
    // 4000 is the longest nvarchar SQL Server accepts with a number; longer ones must be max. For
    // varbinary below, the limit is 8000.
    case K::VarChar: return t.length <= 4000 ? fmt::format("nvarchar({})", t.length) : "nvarchar(max)";
    case K::Text: return "nvarchar(max)";
    case K::Binary: return fmt::format("binary({})", t.length);
    case K::VarBinary: return t.length <= 8000 ? fmt::format("varbinary({})", t.length) : "varbinary(max)";
    case K::Blob: return "varbinary(max)";
    case K::Date: return "date";
    case K::Time: return temporal("time", t.precision, 7);
    case K::DateTime: return temporal("datetime2", t.precision, 7);
    case K::DateTimeTz: return temporal("datetimeoffset", t.precision, 7);
    case K::Uuid: return "uniqueidentifier";
    case K::Json:
      warn(w, table, column, WarningSeverity::Info, "I_JSON_MSSQL", "JSON tipi MSSQL için nvarchar(max) olarak eşlendi.");
      return "nvarchar(max)";
    // Returns more than a type: for a head of [status] and the values a and b it is nvarchar(50)
    // CHECK ([status] IN ('a','b')). The head goes into the SQL as it stands, so the caller quotes
    // it beforehand.
    case K::Enum: return fmt::format("nvarchar({}) CHECK ({} IN ({}))", enum_width(t.values), head, value_list(t.values));
    case K::Set: return "nvarchar(max)";
    case K::Custom: return t.raw_sql;
  }
  return t.raw_sql;
}

std::string render_postgres(const PortableType& t, std::string_view head, const std::string& table,
                            const std::string& column, std::vector<MigrationWarning>& w) {
  switch (t.kind) {
    // PostgreSQL has no one-byte integer, and smallint holds both the signed and the unsigned
    // range.
    case K::TinyInt: return "smallint";
    case K::SmallInt:
      if (!t.is_unsigned) return "smallint";
      warn(w, table, column, WarningSeverity::Info, "I_UNSIGNED_UPGRADE",
           "SMALLINT UNSIGNED, taşma olmaması için PG'de 'integer' yapıldı.");
      return "integer";
    case K::Int:
      if (!t.is_unsigned) return "integer";
      warn(w, table, column, WarningSeverity::Info, "I_UNSIGNED_UPGRADE",
           "INT UNSIGNED, taşma olmaması için PG'de 'bigint' yapıldı.");
      return "bigint";
    // Past bigint there is no wider integer type, so the unsigned form becomes numeric(20,0). That
    // changes the kind of number, and it is reported as a Warning where the smaller integers give
    // an Info.
    case K::BigInt:
      if (!t.is_unsigned) return "bigint";
      warn(w, table, column, WarningSeverity::Warning, "W_BIGINT_UNSIGNED",
           "BIGINT UNSIGNED için PG'de numeric(20,0) kullanıldı.");
      return "numeric(20,0)";
    case K::Decimal: return fmt::format("numeric({},{})", t.precision, t.scale);
    case K::Float: return "real";
    case K::Double: return "double precision";
    case K::Boolean: return "boolean";
    case K::Char: return fmt::format("character({})", t.length);
    case K::VarChar: return fmt::format("varchar({})", t.length);
    case K::Text: return "text";
    // bytea takes no length, so the three binary kinds share it and the declared size is dropped.
    case K::Binary:
    case K::VarBinary:
    case K::Blob: return "bytea";
    case K::Date: return "date";
    case K::Time: return temporal("time", t.precision, 6);
    case K::DateTime: return temporal("timestamp", t.precision, 6);
    case K::DateTimeTz: return temporal("timestamptz", t.precision, 6);
    case K::Uuid: return "uuid";
    case K::Json: return "jsonb";
    case K::Enum: return fmt::format("varchar({}) CHECK ({} IN ({}))", enum_width(t.values), head, value_list(t.values));
    case K::Set:
      warn(w, table, column, WarningSeverity::Warning, "W_SET_TEXT", "MySQL SET tipi PG'de 'text' olarak eşlendi.");
      return "text";
    case K::Custom: return t.raw_sql;
  }
  return t.raw_sql;
}

}  // namespace

std::string render_column_type(TargetDialect dialect, const PortableType& type, std::string_view head,
                               const std::string& table, const std::string& column,
                               std::vector<MigrationWarning>& warnings) {
  switch (dialect) {
    case TargetDialect::Mssql: return render_mssql(type, head, table, column, warnings);
    case TargetDialect::Postgres: return render_postgres(type, head, table, column, warnings);
    // Breaks out to the return below the switch, so a value outside the listed dialects is also
    // rendered as MySQL.
    case TargetDialect::Mysql: break;
  }
  return render_mysql(type, table, column, warnings);
}

}  // namespace dv::migrate
