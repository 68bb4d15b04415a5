/*
 * Turns the type text of a source column into a PortableType. parse_source_type trims and
 * lower-cases the text, cuts the base name off before the first parenthesis and hands both to the
 * reader for the engine. The readers compare the base name exactly and take lengths, precisions
 * and value lists from the full text through the paren_ helpers, falling back to a default when a
 * number cannot be read. A reader that does not know the name returns nothing, and the caller then
 * keeps the text as Custom. The views passed around point into the caller's text or into strings
 * that parse_source_type holds until the reader returns.
 */
#include "migrate/source_type.h"

#include <charconv>
#include <limits>

#include "core/text/unicode.h"

namespace dv::migrate {

namespace {

using K = PortableKind;

std::string_view trim(std::string_view s) { return dv::text::trim_white_space(s); }

// Parses into 64 bits first and then checks the range of I, so "300" read as std::uint8_t gives
// nothing instead of wrapping to 44.
template <class I>
std::optional<I> read_number(std::string_view s) {
  s = trim(s);
  // std::from_chars does not accept a leading plus, so one is dropped here. The digit test that
  // follows still refuses "+-5" and "++5".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be digits: "10 char" stops early at the space and is refused rather than
  // read as 10.
  if (ec != std::errc() || end != s.data() + s.size() || v > std::numeric_limits<I>::max()) return std::nullopt;
  return static_cast<I>(v);
}

// Between the first "(" and the first ")", when the "(" comes first.
std::optional<std::string_view> inside_first(std::string_view text) {
  const auto open = text.find('(');
  const auto close = text.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

// The fallback covers both missing parentheses and an unreadable length. A written zero is
// readable, so it is kept.
PortableType with_length(K kind, std::string_view text, std::uint32_t fallback) {
  PortableType t = PortableType::of(kind);
  t.length = paren_length(text).value_or(fallback);
  return t;
}

// A precision above 255 is unreadable and takes the default.
PortableType with_precision(K kind, std::string_view text, std::uint8_t fallback) {
  PortableType t = PortableType::of(kind);
  const auto n = paren_length(text);
  // The range test comes before the cast, as 256 would otherwise turn into 0. A written 0 is kept:
  // time(0) gives 0, not the fallback.
  t.precision = (n && *n <= 255) ? static_cast<std::uint8_t>(*n) : fallback;
  return t;
}

// Precision and scale are taken as a pair. numeric(12) gives 12 and 0, where the 0 comes from
// paren_precision_scale and not from the scale passed in; the defaults apply only if no precision
// can be read.
PortableType decimal(std::string_view text, std::uint8_t precision, std::uint8_t scale) {
  PortableType t = PortableType::of(K::Decimal);
  const auto ps = paren_precision_scale(text);
  t.precision = ps ? ps->first : precision;
  t.scale = ps ? ps->second : scale;
  return t;
}

PortableType integer(K kind, bool is_unsigned) {
  PortableType t = PortableType::of(kind);
  t.is_unsigned = is_unsigned;
  return t;
}

// An empty max_bytes means the source sets no bound. The MySQL renderer uses the number to choose
// between its TINY, plain, MEDIUM and LONG types.
PortableType bounded(K kind, std::optional<std::uint64_t> max_bytes) {
  PortableType t = PortableType::of(kind);
  t.max_bytes = max_bytes;
  return t;
}

PortableType custom(std::string_view original) {
  PortableType t = PortableType::of(K::Custom);
  t.raw_sql = std::string(original);
  return t;
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

std::optional<PortableType> read_mssql(std::string_view base, std::string_view text) {
  // SQL Server's tinyint runs from 0 to 255, so it is marked unsigned even though the source text
  // never says so.
  if (base == "tinyint") return integer(K::TinyInt, true);
  if (base == "smallint") return integer(K::SmallInt, false);
  if (base == "int") return integer(K::Int, false);
  if (base == "bigint") return integer(K::BigInt, false);
  if (base == "bit") return PortableType::of(K::Boolean);
  if (base == "decimal" || base == "numeric") return decimal(text, 18, 0);
  if (base == "money") return decimal("", 19, 4);
  if (base == "smallmoney") return decimal("", 10, 4);
  if (base == "float") return PortableType::of(K::Double);
  if (base == "real") return PortableType::of(K::Float);
  if (base == "char" || base == "nchar") return with_length(K::Char, text, 1);
  // "max" has to be looked for before the length: paren_length cannot read it, and nvarchar(max)
  // would come out as a VarChar of 255.
  if (base == "varchar" || base == "nvarchar")
    return contains(text, "max") ? bounded(K::Text, std::nullopt) : with_length(K::VarChar, text, 255);
  if (base == "text" || base == "ntext") return bounded(K::Text, std::nullopt);
  if (base == "binary") return with_length(K::Binary, text, 1);
  if (base == "varbinary")
    return contains(text, "max") ? bounded(K::Blob, std::nullopt) : with_length(K::VarBinary, text, 255);
  if (base == "image") return bounded(K::Blob, std::nullopt);
  if (base == "date") return PortableType::of(K::Date);
  if (base == "time") return with_precision(K::Time, text, 7);
  if (base == "datetime" || base == "datetime2" || base == "smalldatetime") return with_precision(K::DateTime, text, 7);
  if (base == "datetimeoffset") return with_precision(K::DateTimeTz, text, 7);
  if (base == "uniqueidentifier") return PortableType::of(K::Uuid);
  return std::nullopt;
}

// Names of several words work because the base is everything before the first parenthesis:
// "character varying(40)" has the base "character varying" and the length 40.
std::optional<PortableType> read_postgres(std::string_view base, std::string_view text) {
  if (base == "smallint" || base == "int2") return integer(K::SmallInt, false);
  if (base == "int" || base == "integer" || base == "int4") return integer(K::Int, false);
  if (base == "bigint" || base == "int8") return integer(K::BigInt, false);
  if (base == "decimal" || base == "numeric") return decimal(text, 10, 0);
  if (base == "real" || base == "float4") return PortableType::of(K::Float);
  if (base == "double precision" || base == "float8") return PortableType::of(K::Double);
  if (base == "bool" || base == "boolean") return PortableType::of(K::Boolean);
  if (base == "char" || base == "character" || base == "bpchar") return with_length(K::Char, text, 1);
  if (base == "varchar" || base == "character varying") return with_length(K::VarChar, text, 255);
  if (base == "text") return bounded(K::Text, std::nullopt);
  if (base == "bytea") return bounded(K::Blob, std::nullopt);
  if (base == "date") return PortableType::of(K::Date);
  if (base == "time" || base == "time without time zone") return with_precision(K::Time, text, 6);
  if (base == "timestamp" || base == "timestamp without time zone") return with_precision(K::DateTime, text, 6);
  if (base == "timestamptz" || base == "timestamp with time zone") return with_precision(K::DateTimeTz, text, 6);
  if (base == "uuid") return PortableType::of(K::Uuid);
  if (base == "json" || base == "jsonb") return PortableType::of(K::Json);
  return std::nullopt;
}

// ORIGINAL is the trimmed text as it came: enum and set values keep their case.
std::optional<PortableType> read_mysql(std::string_view base, std::string_view text, std::string_view original,
                                       bool u) {
  // The display width decides: tinyint(1) is a Boolean, with or without unsigned, while tinyint(4)
  // stays a TinyInt.
  if (base == "tinyint") return contains(text, "tinyint(1)") ? PortableType::of(K::Boolean) : integer(K::TinyInt, u);
  if (base == "smallint") return integer(K::SmallInt, u);
  // mediumint has no portable kind of its own here and is widened to Int, which holds its whole
  // range.
  if (base == "int" || base == "integer" || base == "mediumint") return integer(K::Int, u);
  if (base == "bigint") return integer(K::BigInt, u);
  if (base == "decimal" || base == "numeric") return decimal(text, 10, 0);
  if (base == "float") return PortableType::of(K::Float);
  if (base == "double" || base == "real") return PortableType::of(K::Double);
  if (base == "bool" || base == "boolean") return PortableType::of(K::Boolean);
  if (base == "char") return with_length(K::Char, text, 1);
  if (base == "varchar") return with_length(K::VarChar, text, 255);
  // These limits are the largest byte counts of the four MySQL sizes, and mysql_sized maps them
  // back: 255 gives TINYTEXT, 65535 gives TEXT, 16777215 gives MEDIUMTEXT and 4294967295 gives
  // LONGTEXT.
  if (base == "tinytext") return bounded(K::Text, 255);
  if (base == "text") return bounded(K::Text, 65535);
  if (base == "mediumtext") return bounded(K::Text, 16777215);
  if (base == "longtext") return bounded(K::Text, 4294967295ULL);
  if (base == "binary") return with_length(K::Binary, text, 1);
  if (base == "varbinary") return with_length(K::VarBinary, text, 255);
  if (base == "tinyblob") return bounded(K::Blob, 255);
  if (base == "blob") return bounded(K::Blob, 65535);
  if (base == "mediumblob") return bounded(K::Blob, 16777215);
  if (base == "longblob") return bounded(K::Blob, 4294967295ULL);
  if (base == "date") return PortableType::of(K::Date);
  if (base == "time") return with_precision(K::Time, text, 0);
  if (base == "datetime") return with_precision(K::DateTime, text, 0);
  // A MySQL TIMESTAMP is converted between the session time zone and UTC, which DATETIME is not,
  // hence the kind with a time zone.
  if (base == "timestamp") return with_precision(K::DateTimeTz, text, 0);
  if (base == "json") return PortableType::of(K::Json);
  if (base == "enum" || base == "set") {
    PortableType t = PortableType::of(base == "enum" ? K::Enum : K::Set);
    // Reads the original and not the lower-cased text, or 'Active' would become 'active' and no
    // longer equal the stored rows.
    t.values = paren_value_list(original);
    return t;
  }
  return std::nullopt;
}

}  // namespace

// Takes the first number only: "decimal(10,2)" gives 10. "varchar(max)", an empty pair of
// parentheses or none at all give nothing, which lets the caller apply its default.
std::optional<std::uint32_t> paren_length(std::string_view text) {
  const auto inside = inside_first(text);
  if (!inside) return std::nullopt;
  return read_number<std::uint32_t>(inside->substr(0, inside->find(',')));
}

// Strict about the precision, lenient about the scale: "(10,2)" gives 10 and 2, "(10)" and
// "(10,x)" give 10 and 0, and "(300,2)" gives nothing because 300 does not fit in 8 bits.
std::optional<std::pair<std::uint8_t, std::uint8_t>> paren_precision_scale(std::string_view text) {
  const auto inside = inside_first(text);
  if (!inside) return std::nullopt;
  const auto comma = inside->find(',');
  const auto precision = read_number<std::uint8_t>(inside->substr(0, comma));
  if (!precision) return std::nullopt;
  std::uint8_t scale = 0;
  if (comma != std::string_view::npos) {
    std::string_view rest = inside->substr(comma + 1);
    scale = read_number<std::uint8_t>(rest.substr(0, rest.find(','))).value_or(0);
  }
  return std::make_pair(*precision, scale);
}

std::vector<std::string> paren_value_list(std::string_view text) {
  std::vector<std::string> out;
  const auto open = text.find('(');
  // Searches from the end because a value may itself hold a parenthesis, as in enum('a)','b').
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return out;
  const std::string_view inside = text.substr(open + 1, close - open - 1);
  // Pieces split at commas outside '...' (where '' is a quote).
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '\'') {
      // A doubled quote flips the flag twice and leaves it as it was, so the scan needs no
      // look-ahead to stay inside the value.
      quoted = !quoted;
    } else if (inside[i] == ',' && !quoted) {
      pieces.push_back(inside.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece has no comma after it. This also runs for empty parentheses, so "enum()" yields
  // one empty value and not an empty list.
  pieces.push_back(inside.substr(start));
  for (std::string_view piece : pieces) {
    piece = trim(piece);
    // The size test keeps a lone quote, which is both front and back, from being taken for a
    // quoted value.
    if (piece.size() >= 2 && piece.front() == '\'' && piece.back() == '\'') {
      std::string value;
      const std::string_view body = piece.substr(1, piece.size() - 2);
      for (std::size_t i = 0; i < body.size(); ++i) {
        value += body[i];
        // Skips the second quote of a pair once the first is copied: it''s becomes it's.
        if (body[i] == '\'' && i + 1 < body.size() && body[i + 1] == '\'') ++i;
      }
      out.push_back(std::move(value));
      continue;
    }
    while (!piece.empty() && piece.front() == '\'') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '\'') piece.remove_suffix(1);
    while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
    // Values without a full pair of single quotes end here, stripped of loose outer quotes: "a" in
    // double quotes becomes a.
    out.emplace_back(piece);
  }
  return out;
}

PortableType parse_source_type(std::string_view engine, std::string_view type_text) {
  const std::string_view original = trim(type_text);
  const std::string text = dv::text::to_lower_text(original);
  // For "INT(11) UNSIGNED" the base is "int" and the text keeps the rest. Without a parenthesis,
  // find returns npos and the whole text is the base.
  std::string base(trim(std::string_view(text).substr(0, text.find('('))));
  std::optional<PortableType> t;
  if (engine == "mssql") {
    t = read_mssql(base, text);
  } else if (engine == "postgres") {
    t = read_postgres(base, text);
  } else {
    // Looked for in the full text, since the word often follows the parentheses and is then not in
    // the base. In "int unsigned" it is in the base, and must be cut out before the exact
    // comparisons in read_mysql can match.
    const bool u = text.find("unsigned") != std::string::npos;
    if (u) {
      for (auto at = base.find("unsigned"); at != std::string::npos; at = base.find("unsigned"))
        base.erase(at, 8);
      base = std::string(trim(base));
    }
    t = read_mysql(base, text, original, u);
  }
  // Custom gets the text exactly as passed in, neither trimmed nor lower-cased.
  return t ? std::move(*t) : custom(type_text);
}

}  // namespace dv::migrate
