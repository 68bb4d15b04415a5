/*
 * Turns the free text of a column type into a LogicalType and writes that out again as SQL or
 * portable text. Every writer goes through parse_data_type first, directly or by way of render, so
 * a change to the parser reaches all dialects at once. render then picks the words by kind and
 * target, and the STRICT form is worked out from render's SQLite text. A type whose base name is
 * not in the table becomes raw and leaves render as it was typed.
 */
#include "schema_core/dialect/column_types.h"

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/unicode.h"

namespace dv::schema_core {

namespace {

// Names are lower case because parse_data_type looks them up in a lowered copy. LogicalType::kind
// is a view of the second string: it must stay a literal, since a view into the lowered copy would
// dangle once the parser returns.
constexpr std::pair<std::string_view, std::string_view> kBaseNames[] = {
    {"int8", "int8"},         {"tinyint", "int8"},         {"microint", "int8"},
    {"int16", "int16"},       {"smallint", "int16"},       {"int", "int32"},
    {"int32", "int32"},       {"integer", "int32"},        {"mediumint", "int32"},
    {"int64", "int64"},       {"bigint", "int64"},         {"float32", "float32"},
    {"real", "float32"},      {"float64", "float64"},      {"float", "float64"},
    {"double", "float64"},    {"double precision", "float64"},
    {"decimal", "decimal"},   {"numeric", "decimal"},      {"number", "decimal"},
    {"bool", "bool"},         {"boolean", "bool"},         {"bit", "bool"},
    {"string", "string"},     {"char", "string"},          {"nchar", "string"},
    {"character", "string"},  {"varchar", "string"},       {"nvarchar", "string"},
    {"character varying", "string"},                       {"bpchar", "string"},
    {"citext", "string"},     {"text", "text"},            {"clob", "text"},
    {"ntext", "text"},        {"tinytext", "text"},        {"mediumtext", "text"},
    {"longtext", "text"},     {"binary", "binary"},        {"varbinary", "binary"},
    {"blob", "binary"},       {"tinyblob", "binary"},      {"mediumblob", "binary"},
    {"longblob", "binary"},   {"bytea", "binary"},         {"uuid", "uuid"},
    {"uniqueidentifier", "uuid"},                          {"json", "json"},
    {"jsonb", "json"},        {"date", "date"},            {"time", "time"},
    {"datetime", "datetime"}, {"datetime2", "datetime"},   {"smalldatetime", "datetime"},
    {"timestamp", "datetime"}, {"timestamptz", "timestamptz"}, {"datetimeoffset", "timestamptz"},
};

std::string_view kind_of(std::string_view base) {
  for (const auto& [name, kind] : kBaseNames)
    if (name == base) return kind;
  return {};
}

// Blanks around the ASCII split points; the suffix and bracket steps only
// cut at ASCII bytes, so every slice stays on a character boundary.
std::string_view trim(std::string_view s) { return text::trim_white_space(s); }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Plain unsigned decimal: an optional "+", then digits only, no overflow.
template <class U>
std::optional<U> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // The sum is kept in 64 bits and checked after each digit, so it cannot wrap for the 8- and
  // 32-bit types used here. For 8 bits "256" goes 2, 25, 256 and fails at the last digit, as 256
  // is over 255.
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > std::numeric_limits<U>::max()) return std::nullopt;
  }
  return static_cast<U>(v);
}

LogicalType raw_type(std::string_view text) {
  LogicalType t;
  t.raw = std::string(text);
  return t;
}

enum class Target { Sqlite, Mysql, Mssql, Postgres };

std::string with_arg(std::string_view head, unsigned v) { return std::string(head) + "(" + std::to_string(v) + ")"; }

std::string decimal(const LogicalType& t, std::string_view head, std::string_view bare) {
  if (!t.precision || !t.scale) return std::string(bare);
  return std::string(head) + "(" + std::to_string(*t.precision) + "," + std::to_string(*t.scale) + ")";
}

std::string precision_or(const LogicalType& t, std::string_view head) {
  return t.precision ? with_arg(head, *t.precision) : std::string(head);
}

// SQL Server's limits are 4000 for NVARCHAR(n) and 8000 for VARCHAR(n), beyond which only MAX will
// do. So nvarchar(5000) becomes NVARCHAR(MAX) while varchar(5000) keeps its length. The national
// overflow returns first, so a national type that reaches the shared line is known to fit.
std::string mssql_string(const LogicalType& t) {
  if (!t.length) return t.national ? "NVARCHAR(MAX)" : "VARCHAR(MAX)";
  const std::uint32_t n = *t.length;
  if (t.national && n > 4000) return "NVARCHAR(MAX)";
  if (t.national || n <= 8000) return with_arg(t.national ? "NVARCHAR" : "VARCHAR", n);
  return "VARCHAR(MAX)";
}

std::string render(Target d, std::string_view data_type) {
  const LogicalType t = parse_data_type(data_type);
  const std::string_view k = t.kind;
  const bool sqlite = d == Target::Sqlite, mysql = d == Target::Mysql, mssql = d == Target::Mssql;
  // Arguments come in the order SQLite, MySQL, SQL Server, PostgreSQL, which each call must keep.
  auto pick = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view e) {
    return std::string(sqlite ? a : mysql ? b : mssql ? c : e);
  };
  if (k == "int8") return pick("INTEGER", "TINYINT", "SMALLINT", "SMALLINT");
  if (k == "int16") return pick("INTEGER", "SMALLINT", "SMALLINT", "SMALLINT");
  if (k == "int32") return pick("INTEGER", "INT", "INT", "INTEGER");
  if (k == "int64") return pick("INTEGER", "BIGINT", "BIGINT", "BIGINT");
  if (k == "float32") return pick("REAL", "FLOAT", "REAL", "REAL");
  if (k == "float64") return pick("REAL", "DOUBLE", "FLOAT(53)", "DOUBLE PRECISION");
  if (k == "decimal") {
    if (d == Target::Postgres) return decimal(t, "NUMERIC", "NUMERIC");
    return decimal(t, "DECIMAL", sqlite ? "DECIMAL" : "DECIMAL(18,2)");
  }
  if (k == "bool") return pick("INTEGER", "TINYINT(1)", "BIT", "BOOLEAN");
  if (k == "string") {
    if (mssql) return mssql_string(t);
    if (t.length) return with_arg("VARCHAR", *t.length);
    // MySQL has no VARCHAR without a length, so an unbounded string takes LONGTEXT there.
    return mysql ? "LONGTEXT" : "TEXT";
  }
  if (k == "text") return pick("TEXT", "LONGTEXT", "NVARCHAR(MAX)", "TEXT");
  if (k == "binary") {
    if (mysql) return t.length ? with_arg("VARBINARY", *t.length) : "LONGBLOB";
    if (mssql) return t.length && *t.length <= 8000 ? with_arg("VARBINARY", *t.length) : "VARBINARY(MAX)";
    return sqlite ? "BLOB" : "BYTEA";
  }
  if (k == "uuid") return pick("TEXT", "CHAR(36)", "UNIQUEIDENTIFIER", "UUID");
  if (k == "json") return pick("TEXT", "JSON", "NVARCHAR(MAX)", "JSONB");
  if (k == "date") return "DATE";
  if (k == "time") return precision_or(t, "TIME");
  if (k == "datetime") return precision_or(t, pick("DATETIME", "DATETIME", "DATETIME2", "TIMESTAMP"));
  if (k == "timestamptz") return precision_or(t, pick("DATETIME", "DATETIME", "DATETIMEOFFSET", "TIMESTAMPTZ"));
  // Every known kind has returned above, so this is a raw type, given back unchanged for whichever
  // target.
  return t.raw.value_or("");
}

}  // namespace

// Works on a lowered copy but keeps TYPED, so a raw result has the caller's own spelling. The text
// is cut into base name, arguments and rest: "Decimal(10, 2)" gives base decimal, arguments 10 and
// 2, hence precision 10 and scale 2. A number too large for its field leaves the field empty and
// does not fail the parse.
LogicalType parse_data_type(std::string_view text) {
  const std::string_view typed = trim(text);
  std::string lowered = text::ascii_lower(typed);
  std::string_view s = lowered;
  // The portable text of a raw type reads back as that raw type.
  if (s.starts_with("raw:")) return raw_type(trim(typed.substr(4)));

  if (s.size() > 8 && ends_with(s, " unsigned")) {
    s.remove_suffix(9);
    if (s.size() >= 9 && ends_with(s, " zerofill")) s.remove_suffix(9);
  } else if (s.size() > 8 && ends_with(s, " zerofill")) {
    s.remove_suffix(9);
  }

  std::string_view base, rest;
  std::vector<std::string_view> args;
  // The first opening and the last closing bracket bound the arguments; what follows is kept in
  // REST, where "timestamp(3) with time zone" is told from a plain timestamp. With unpaired
  // brackets the whole text is the base, which no table name matches, so the type ends as raw.
  const std::size_t open = s.find('('), close = s.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    base = trim(s);
  } else {
    base = trim(s.substr(0, open));
    rest = trim(s.substr(close + 1));
    std::string_view inner = s.substr(open + 1, close - open - 1);
    while (true) {
      const std::size_t comma = inner.find(',');
      const std::string_view piece = trim(inner.substr(0, comma));
      if (!piece.empty()) args.push_back(piece);
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
  }

  LogicalType t;
  t.kind = kind_of(base);
  if (t.kind.empty()) return raw_type(typed);
  // bit(n) of more than one bit is a bit string, not a flag: kept as typed.
  if (base == "bit" && !args.empty()) {
    if (auto n = parse_unsigned<std::uint32_t>(args[0]); n && *n > 1) return raw_type(typed);
  }
  // The base name is lost once mapped to a kind; this flag is what lets mssql_string and
  // portable_type_text tell nvarchar from varchar.
  t.national = base == "nchar" || base == "ntext" || base == "nvarchar";
  if ((base == "timestamp" || base == "datetime") && rest.find("with time zone") != std::string_view::npos)
    t.kind = "timestamptz";

  const std::string_view k = t.kind;
  if (k == "string" || k == "binary") {
    // varchar(max) gets no length, the same as varchar alone, and so is TEXT on PostgreSQL and
    // VARCHAR(MAX) on SQL Server.
    if (!args.empty()) t.length = parse_unsigned<std::uint32_t>(args[0]);
    for (std::string_view a : args)
      if (a.size() >= 3 && a.starts_with("max")) t.length.reset();
  } else if (k == "decimal") {
    if (!args.empty()) t.precision = parse_unsigned<std::uint8_t>(args[0]);
    if (args.size() > 1) t.scale = parse_unsigned<std::uint8_t>(args[1]);
  } else if (k == "time" || k == "datetime" || k == "timestamptz") {
    if (!args.empty()) t.precision = parse_unsigned<std::uint8_t>(args[0]);
  }
  return t;
}

std::string render_type_sqlite(std::string_view data_type) { return render(Target::Sqlite, data_type); }

std::string render_type_sqlite_strict(std::string_view data_type) {
  const std::string type = text::ascii_lower(render(Target::Sqlite, data_type));
  // The order of the tests follows SQLite's own affinity rules, where an earlier match wins: a raw
  // type "point" holds "int" and gives INTEGER. VARCHAR(20) gives TEXT, and DATETIME matches none
  // of the parts and gives ANY.
  const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
  if (has("int")) return "INTEGER";
  if (has("char") || has("clob") || has("text")) return "TEXT";
  if (has("blob")) return "BLOB";
  if (has("real") || has("floa") || has("doub")) return "REAL";
  return "ANY";
}

std::string render_type_mysql(std::string_view data_type) { return render(Target::Mysql, data_type); }
std::string render_type_mssql(std::string_view data_type) { return render(Target::Mssql, data_type); }
std::string render_type_postgres(std::string_view data_type) { return render(Target::Postgres, data_type); }

std::string portable_type_text(std::string_view data_type) {
  const LogicalType t = parse_data_type(data_type);
  const std::string_view k = t.kind;
  if (k == "raw") return "raw:" + t.raw.value_or("");
  // A length survives being read back, but a string without one is written as text and then reads
  // back with that kind.
  if (k == "string") return t.length ? with_arg(t.national ? "nvarchar" : "varchar", *t.length) : "text";
  if (k == "binary") return t.length ? with_arg("varbinary", *t.length) : "blob";
  if (k == "decimal") {
    if (!t.precision) return "decimal";
    return "decimal(" + std::to_string(*t.precision) + "," + std::to_string(t.scale.value_or(0)) + ")";
  }
  if (k == "time" || k == "datetime" || k == "timestamptz") return precision_or(t, k);
  // Each kind left here is also a name in kBaseNames, so the parser reads it back to itself.
  return std::string(k);
}

}  // namespace dv::schema_core
