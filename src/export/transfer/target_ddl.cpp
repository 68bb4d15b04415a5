#include "export/transfer/target_ddl.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/decimal.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"
#include "export/transfer/catalogue_safety.h"

namespace dv::export_ {

using dv::db::ServerFlavour;

namespace {

bool mysql_family(ServerFlavour f) { return f == ServerFlavour::Mysql || f == ServerFlavour::Mariadb; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dv::text::ascii_upper(c);
  return out;
}

std::string joined(const std::vector<std::string>& names, ServerFlavour f) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += dv::db::quote_identifier_by_family(f, n);
  }
  return out;
}

// An index's columns, each with its key prefix where the target takes one
// (a TEXT column is keyed only by a prefix: without it MariaDB refuses the
// key, 1170).
std::string index_columns(const dv::db::IndexDef& ix, ServerFlavour f) {
  std::string out;
  for (std::size_t i = 0; i < ix.columns.size(); ++i) {
    if (i) out += ", ";
    out += dv::db::quote_identifier_by_family(f, ix.columns[i]);
    if (mysql_family(f) && i < ix.prefix_lengths.size() && ix.prefix_lengths[i] > 0)
      out += fmt::format("({})", ix.prefix_lengths[i]);
  }
  return out;
}

// MariaDB writes current_timestamp() and current_timestamp(6).
bool is_current_timestamp_call(std::string_view d) {
  const std::string u = upper(d);
  if (!u.starts_with("CURRENT_TIMESTAMP(") || !u.ends_with(")")) return false;
  for (char c : std::string_view(u).substr(18, u.size() - 19)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// b'0101', as the MySQL family writes a BIT column's default.
bool is_bit_literal(std::string_view d) {
  if (d.size() < 3 || (d[0] != 'b' && d[0] != 'B') || d[1] != '\'' || d.back() != '\'') return false;
  for (char c : d.substr(2, d.size() - 3)) {
    if (c != '0' && c != '1') return false;
  }
  return true;
}

// The content of the single-quoted literal that is the whole of D, read by
// the source family's rules. None when D is not one literal.
std::optional<std::string> decode_literal(std::string_view d, ServerFlavour source) {
  if (d.size() < 2 || d.front() != '\'') return std::nullopt;
  const bool backslashes = mysql_family(source);
  std::string out;
  std::size_t i = 1;
  for (; i < d.size(); ++i) {
    const char c = d[i];
    if (backslashes && c == '\\' && i + 1 < d.size()) {
      const char n = d[++i];
      switch (n) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case 'b': out += '\b'; break;
        case 'Z': out += '\x1a'; break;
        default: out += n;
      }
      continue;
    }
    if (c == '\'') {
      if (i + 1 < d.size() && d[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      break;
    }
    out += c;
  }
  if (i + 1 != d.size()) return std::nullopt;  // never closed, or more follows
  return out;
}

// A type name as PostgreSQL writes it after "::" (character varying(10),
// "my type", numeric[]).
bool pg_type_name(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == ' ' || c == '"' || c == '.' || c == '(' || c == ')' || c == ',' || c == '[' || c == ']';
    if (!word) return false;
  }
  return true;
}

// PostgreSQL's catalogue writes a constant default with the casts it took
// and parentheses: NULL::numeric, (0)::numeric, '-1'::integer,
// ('x'::text)::character varying. D without those outside it.
std::string_view without_pg_casts(std::string_view d) {
  for (;;) {
    d = dv::text::trim(d);
    std::size_t cast = std::string_view::npos;
    int depth = 0;
    bool quoted = false;
    bool wrapped = d.starts_with('(');
    for (std::size_t i = 0; i < d.size(); ++i) {
      const char c = d[i];
      if (quoted) {
        quoted = c != '\'';  // a doubled quote closes and opens again
      } else if (c == '\'') {
        quoted = true;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth < 0) return d;
        if (depth == 0 && i + 1 < d.size()) wrapped = false;
      } else if (depth == 0 && c == ':' && i + 1 < d.size() && d[i + 1] == ':') {
        cast = i++;
      }
    }
    if (quoted || depth != 0) return d;
    if (cast != std::string_view::npos && pg_type_name(dv::text::trim(d.substr(cast + 2)))) {
      d = d.substr(0, cast);
    } else if (wrapped && d.size() > 2) {
      d = d.substr(1, d.size() - 2);
    } else {
      return d;
    }
  }
}

std::optional<std::string> foreign_key_action(const std::optional<std::string>& action, ServerFlavour target) {
  if (!action) return std::nullopt;
  const std::string u = upper(dv::text::trim(*action));
  // SQL Server and Firebird have no RESTRICT; NO ACTION refuses the same rows.
  if (u == "RESTRICT" && (target == ServerFlavour::Mssql || target == ServerFlavour::Firebird)) return "NO ACTION";
  for (std::string_view known : {"CASCADE", "SET NULL", "SET DEFAULT", "RESTRICT", "NO ACTION"}) {
    if (u == known) return u;
  }
  return std::nullopt;
}

std::string create_head(const std::string& table, ServerFlavour target, CreateHead head) {
  switch (target) {
    case ServerFlavour::Mssql:
      return "IF OBJECT_ID(" + dv::db::quote_literal_doubled(target, table, true) + ", N'U') IS NULL CREATE TABLE " +
             table;
    case ServerFlavour::Firebird: return (head == CreateHead::Recreate ? "RECREATE TABLE " : "CREATE TABLE ") + table;
    default: return "CREATE TABLE IF NOT EXISTS " + table;
  }
}

std::optional<std::uint32_t> number_at(std::string_view s, std::size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
  std::uint32_t n = 0;
  const std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000000) n = n * 10 + static_cast<std::uint32_t>(s[i++] - '0');
  if (i == start) return std::nullopt;
  while (i < s.size() && s[i] == ' ') ++i;
  return n;
}

// The digits after the second of a time type written without a precision:
// PostgreSQL keeps microseconds, SQL Server's datetime2 and time keep seven
// digits and its datetime three; MySQL's keep none.
std::uint32_t unstated_fraction_digits(std::string_view base, ServerFlavour source) {
  if (source == ServerFlavour::Postgresql) return 6;
  if (source == ServerFlavour::Mssql) return base == "datetime" ? 3 : base == "datetime2" || base == "time" ? 7 : 0;
  return 0;
}

// Another family's own type text (an engine that reports raw types) as the
// portable type, where one fits; else unchanged.
dv::db::DataType portable_type(const dv::db::DataType& type, ServerFlavour source) {
  using K = dv::db::DataType::Kind;
  if (type.kind != K::Raw) return type;
  std::string t = dv::text::ascii_lower(dv::text::trim(type.raw));
  for (std::string_view word : {" unsigned", " signed", " zerofill"}) {
    if (const auto at = t.find(word); at != std::string::npos) t.erase(at, word.size());
  }
  std::size_t open = t.find('(');
  // PostgreSQL writes a time's precision before its zone words:
  // "timestamp(3) without time zone" is "timestamp without time zone" (3).
  for (std::string_view zone : {" without time zone", " with time zone"}) {
    const std::size_t close = t.find(')', open == std::string::npos ? t.size() : open);
    if (close != std::string::npos && std::string_view(t).substr(close + 1) == zone) {
      t = t.substr(0, open) + std::string(zone) + t.substr(open, close + 1 - open);
      open += zone.size();
    }
  }
  const std::string base(dv::text::trim(std::string_view(t).substr(0, open)));
  std::optional<std::uint32_t> a, b;
  if (open != std::string::npos) {
    std::size_t i = open + 1;
    a = number_at(t, i);
    if (i < t.size() && t[i] == ',') {
      ++i;
      b = number_at(t, i);
    }
    if (i >= t.size() || t[i] != ')' || i + 1 != t.size()) return type;
  }
  dv::db::DataType out;
  const auto is = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names) {
      if (base == n) return true;
    }
    return false;
  };
  if (base == "tinyint" && a == 1u) out.kind = K::Boolean;
  else if (is({"int", "integer", "mediumint", "smallint", "tinyint", "int4", "int2"})) out.kind = K::Int;
  else if (is({"bigint", "int8"})) out.kind = K::BigInt;
  // SQLite keeps every floating value in 8 bytes, and MariaDB's REAL is a
  // DOUBLE: as a 4-byte float 0.1 would come back as 0.100000001.
  else if (is({"float", "real", "float4"}))
    out.kind = source == ServerFlavour::Sqlite || (base == "real" && mysql_family(source)) ? K::Double : K::Float;
  else if (is({"double", "double precision", "float8"})) out.kind = K::Double;
  else if (is({"decimal", "numeric"}) && a && *a <= 255 && b.value_or(0) <= 255) {
    out.kind = K::Decimal;
    out.precision = static_cast<std::uint8_t>(*a);
    out.scale = static_cast<std::uint8_t>(b.value_or(0));
  } else if (is({"varchar", "character varying", "nvarchar", "char", "character", "nchar"}) && a) {
    out.kind = K::Varchar;
    out.length = *a;
  } else if (is({"text", "tinytext", "mediumtext", "longtext", "clob"}) && !a) out.kind = K::Text;
  else if (is({"boolean", "bool", "bit"}) && a.value_or(1) == 1) out.kind = K::Boolean;
  else if (base == "date" && !a) out.kind = K::Date;
  else if (is({"datetime", "datetime2", "timestamp without time zone", "timestamp", "time", "time without time zone",
               "timestamp with time zone", "time with time zone"}) &&
           !b) {
    // A zoned time arrives in UTC (the session's zone): its zone-less
    // counterpart keeps the same instant.
    if (base == "timestamp") out.kind = K::Timestamp;
    else if (is({"time", "time without time zone", "time with time zone"})) out.kind = K::Time;
    else out.kind = K::DateTime;
    const std::uint32_t digits = a.value_or(unstated_fraction_digits(base, source));
    out.precision = static_cast<std::uint8_t>(std::min<std::uint32_t>(digits, 9));
  } else if (is({"blob", "tinyblob", "mediumblob", "longblob", "bytea", "varbinary", "binary"})) out.kind = K::Blob;
  else return type;
  return out;
}

// MariaDB's type text of a COMPRESSED column ends in a version comment
// ("text /*M!100301 COMPRESSED*/"), which no statement text may hold: the
// column is written as its plain type.
std::string_view without_compressed_comment(std::string_view raw) {
  const std::size_t at = raw.rfind(" /*M!");
  if (at == std::string_view::npos || !raw.ends_with(" COMPRESSED*/")) return raw;
  const std::string_view version = raw.substr(at + 5, raw.size() - at - 5 - 13);
  if (version.empty()) return raw;
  for (char c : version) {
    if (c < '0' || c > '9') return raw;
  }
  return raw.substr(0, at);
}

// The unique index that only repeats the primary key (MariaDB lists PRIMARY
// among the indexes): written twice, Firebird refuses the table.
bool repeats_primary_key(const dv::db::IndexDef& ix, const std::vector<std::string>& key) {
  return !key.empty() && ix.columns == key;
}

// The families whose CREATE TABLE takes GENERATED ALWAYS AS (..).
bool computes(ServerFlavour f) {
  return mysql_family(f) || f == ServerFlavour::Postgresql || f == ServerFlavour::Sqlite;
}

std::string comment_clause(std::string_view comment) {
  std::string body;
  for (char ch : comment) {
    body += ch;
    if (ch == '\\' || ch == '\'') body += ch;
  }
  return "COMMENT '" + body + "'";
}

std::string joined_parts(const std::vector<std::string>& parts) {
  std::string line;
  for (const auto& p : parts) {
    if (!line.empty()) line += ' ';
    line += p;
  }
  return line;
}

// A character set or collation name, written bare.
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// A column's character set and collation: the statement names no table
// default, and the target database's own would not give them back (a
// table's utf8mb4_unicode_nopad_ci column reloaded as utf8mb4_general_ci
// takes 'abc' and 'abc ' for one key). The collation is written within one
// flavour only: MariaDB does not know every MySQL collation.
std::optional<std::string> column_charset(const dv::db::ColumnDef& c, ServerFlavour source, ServerFlavour target) {
  if (!mysql_family(source) || !mysql_family(target) || !c.charset) return std::string();
  if (!plain_name(*c.charset)) return std::nullopt;
  std::string out = "CHARACTER SET " + *c.charset;
  if (source == target && c.collation) {
    if (!plain_name(*c.collation)) return std::nullopt;
    out += " COLLATE " + *c.collation;
  }
  return out;
}

// Firebird's catalogue keeps a default as written, keyword first.
std::string_view without_default_keyword(std::string_view d) {
  if (d.size() > 7 && dv::text::ascii_iequals(d.substr(0, 7), "DEFAULT") && dv::text::trim(d.substr(7, 1)).empty())
    return dv::text::trim(d.substr(7));
  return d;
}

}  // namespace

bool keeps_computed(const dv::db::ColumnDef& c, ServerFlavour source, ServerFlavour target) {
  const bool same_family = source == target || (mysql_family(source) && mysql_family(target));
  return c.generated_expression && same_family && computes(target);
}

std::string target_type_name(const dv::db::DataType& type, ServerFlavour target) {
  using K = dv::db::DataType::Kind;
  const bool my = mysql_family(target);
  const bool pg = target == ServerFlavour::Postgresql;
  const bool lite = target == ServerFlavour::Sqlite;
  const bool ms = target == ServerFlavour::Mssql;
  // A time's digits after the second, where the target keeps them: without
  // them MariaDB would cut the source's to whole seconds.
  std::string fraction;
  if (type.precision > 0 && (my || pg || ms))
    fraction = fmt::format("({})", std::min<unsigned>(type.precision, ms ? 7 : 6));
  switch (type.kind) {
    case K::Int: return "INT";
    case K::BigInt: return "BIGINT";
    case K::Float: return ms ? "REAL" : "FLOAT";
    case K::Double: return my ? "DOUBLE" : lite ? "REAL" : ms ? "FLOAT" : "DOUBLE PRECISION";
    case K::Decimal: return fmt::format("DECIMAL({},{})", type.precision, type.scale);
    case K::Varchar: return fmt::format("VARCHAR({})", type.length);
    case K::Text: return ms ? "NVARCHAR(MAX)" : target == ServerFlavour::Firebird ? "BLOB SUB_TYPE TEXT" : "TEXT";
    case K::Boolean: return my ? "TINYINT(1)" : lite ? "INTEGER" : ms ? "BIT" : "BOOLEAN";
    case K::Date: return "DATE";
    case K::DateTime: return (my ? "DATETIME" : lite ? "DATETIME" : ms ? "DATETIME2" : "TIMESTAMP") + fraction;
    case K::Time: return "TIME" + fraction;
    case K::Timestamp: return (ms ? "DATETIME2" : "TIMESTAMP") + fraction;
    case K::Blob: return pg ? "BYTEA" : ms ? "VARBINARY(MAX)" : "BLOB";
    case K::Raw: return type.raw;
  }
  return type.raw;
}

dv::Expected<std::string, DefaultRefusal> render_column_default(std::string_view value, const dv::db::DataType& type,
                                                                ServerFlavour source, ServerFlavour target) {
  using K = dv::db::DataType::Kind;
  std::string_view d = dv::text::trim(value);
  if (source == ServerFlavour::Firebird) d = without_default_keyword(d);
  if (d.empty()) return std::string("NULL");
  const bool same_family = source == target || (mysql_family(source) && mysql_family(target));
  const std::string_view core = source == ServerFlavour::Postgresql ? without_pg_casts(d) : d;
  const std::string u = upper(core);
  // A boolean's default in the words of a target whose boolean takes no
  // number (PostgreSQL, Firebird) or no TRUE (SQL Server); the MySQL family
  // writes 1, or b'1' for a BIT(1).
  if (type.kind == K::Boolean && !same_family) {
    const bool yes = u == "1" || u == "TRUE" || u == "B'1'";
    if (yes || u == "0" || u == "FALSE" || u == "B'0'") {
      if (target == ServerFlavour::Postgresql || target == ServerFlavour::Firebird)
        return std::string(yes ? "TRUE" : "FALSE");
      return std::string(yes ? "1" : "0");
    }
  }
  // The current time, in each family's words. A fractional column of the
  // MySQL family wants its precision repeated (MySQL refuses the default
  // otherwise, 1067).
  const bool now = u == "NOW()" || u == "CURRENT_TIMESTAMP" || u == "LOCALTIMESTAMP" || is_current_timestamp_call(core);
  if (now && !same_family) {
    if (mysql_family(target)) {
      const bool fractional = (type.kind == K::DateTime || type.kind == K::Timestamp) && type.precision > 0;
      return fractional ? fmt::format("CURRENT_TIMESTAMP({})", std::min<unsigned>(type.precision, 6))
                        : std::string("CURRENT_TIMESTAMP");
    }
    const bool own_word = u == "CURRENT_TIMESTAMP" || (u == "LOCALTIMESTAMP" && target != ServerFlavour::Sqlite &&
                                                       target != ServerFlavour::Mssql) ||
                          (u == "NOW()" && target == ServerFlavour::Postgresql);
    return own_word ? std::string(core) : std::string("CURRENT_TIMESTAMP");
  }
  // MariaDB's own spellings of CURRENT_DATE and CURRENT_TIME.
  if (mysql_family(source) && !same_family && (u == "CURDATE()" || u == "CURTIME()"))
    return std::string(u == "CURDATE()" ? "CURRENT_DATE" : "CURRENT_TIME");
  // Another family's CURRENT_USER is a user name, the MySQL family's
  // user@host; only PostgreSQL has CURRENT_SCHEMA.
  if (!same_family && ((u == "CURRENT_USER" && mysql_family(target)) ||
                       (u == "CURRENT_SCHEMA" && target != ServerFlavour::Postgresql)))
    return dv::unexpected(DefaultRefusal::Foreign);
  for (std::string_view word : {"NULL", "TRUE", "FALSE", "NOW()", "LOCALTIME", "CURRENT_DATE", "CURRENT_TIME",
                                "CURRENT_USER", "CURRENT_SCHEMA", "LOCALTIMESTAMP", "CURRENT_TIMESTAMP"}) {
    if (u == word) return std::string(core);
  }
  // The MySQL family wants the precision of a fractional column repeated.
  if (is_current_timestamp_call(core))
    return mysql_family(target) ? std::string(core) : std::string("CURRENT_TIMESTAMP");
  if (dv::text::parse_strict_decimal(core)) {
    // PostgreSQL reports (0)::numeric again only when written so.
    if (source == target && source == ServerFlavour::Postgresql && catalogue_text_is_safe(d, target))
      return std::string(d);
    return std::string(core);
  }
  if (mysql_family(source) && mysql_family(target) && is_bit_literal(core)) return std::string(core);
  if (auto text = decode_literal(core, source))
    return dv::db::quote_literal_doubled(target, *text, target == ServerFlavour::Mssql);
  // What is left of PostgreSQL's and MariaDB's defaults is an expression
  // (MariaDB quotes its literals), in the source's own functions and
  // operators: kept within the family, refused by another.
  if ((source == ServerFlavour::Postgresql || source == ServerFlavour::Mariadb) && !same_family)
    return dv::unexpected(DefaultRefusal::Foreign);
  const bool kept = source == ServerFlavour::Postgresql || (d.front() == '"' && d.back() == '"') ||
                    (d.front() == '\'' && d.back() == '\'') || (d.front() == '(' && d.back() == ')');
  if (kept) {
    if (!catalogue_text_is_safe(d, target)) return dv::unexpected(DefaultRefusal::Unsafe);
    return std::string(d);
  }
  // A bare MariaDB default is an expression (from_unixtime(`a`)), which the
  // MySQL family takes in parentheses.
  if (source == ServerFlavour::Mariadb) {
    if (!catalogue_text_is_safe(d, target)) return dv::unexpected(DefaultRefusal::Unsafe);
    return "(" + std::string(d) + ")";
  }
  return dv::db::quote_literal_doubled(target, d, target == ServerFlavour::Mssql);
}

std::string foreign_key_clause(const dv::db::ForeignKeyDef& fk, ServerFlavour target) {
  std::string out = "CONSTRAINT " + dv::db::quote_identifier_by_family(target, fk.name) + " FOREIGN KEY (" +
                    joined(fk.columns, target) + ") REFERENCES " +
                    dv::db::quote_identifier_by_family(target, fk.referenced_table) + " (" +
                    joined(fk.referenced_columns, target) + ")";
  if (auto a = foreign_key_action(fk.on_delete, target)) out += " ON DELETE " + *a;
  if (auto a = foreign_key_action(fk.on_update, target)) out += " ON UPDATE " + *a;
  return out;
}

std::vector<std::string> foreign_key_statements(const dv::db::TableDef& def, ServerFlavour target,
                                                const std::optional<std::string>& schema) {
  std::vector<std::string> out;
  const std::string table = qualified_table_name(target, def.name, schema);
  for (const auto& fk : def.foreign_keys) out.push_back("ALTER TABLE " + table + " ADD " + foreign_key_clause(fk, target) + ";");
  return out;
}

dv::Expected<std::string> build_target_create_table(const dv::db::TableDef& def, ServerFlavour source,
                                                    ServerFlavour target, const TargetTableLayout& layout) {
  const auto unsafe = [&](const dv::db::ColumnDef& c) {
    return dv::unexpected(fmt::format("Kaynak tanımı güvenli değil: {}.{}", def.name, c.name));
  };
  std::vector<std::string> lines;
  std::vector<std::string> key;
  std::vector<std::string> whole_key;
  for (const auto& c : def.columns) {
    if (c.primary_key) whole_key.push_back(c.name);
  }
  // The key keeps its own order where an index of its columns tells it
  // (MariaDB's PRIMARY): in the columns' order it no longer repeats that
  // index, which MariaDB then refuses as a second key named PRIMARY.
  const dv::db::IndexDef* own = nullptr;
  for (const auto& ix : def.indexes) {
    if (!ix.unique || ix.columns.size() != whole_key.size() ||
        !std::is_permutation(ix.columns.begin(), ix.columns.end(), whole_key.begin()))
      continue;
    const bool the_key = ix.name == "PRIMARY" || ix.columns == whole_key;
    if (!own || the_key) own = &ix;
    if (the_key) break;
  }
  if (own) whole_key = own->columns;
  // MySQL refuses an AUTO_INCREMENT column that no key begins with (1075).
  const auto key_begins_with = [&](const dv::db::ColumnDef& c) {
    if ((!whole_key.empty() && whole_key.front() == c.name) || (c.unique && !c.primary_key)) return true;
    for (const auto& ix : def.indexes) {
      if (ix.unique && !ix.columns.empty() && !repeats_primary_key(ix, whole_key) && ix.columns.front() == c.name)
        return true;
    }
    return false;
  };
  for (const auto& c : def.columns) {
    if (target == ServerFlavour::Sqlite && c.primary_key && c.auto_increment) {
      lines.push_back(dv::db::quote_identifier_by_family(target, c.name) + " INTEGER PRIMARY KEY AUTOINCREMENT");
      continue;
    }
    if (c.primary_key) key.push_back(c.name);
    dv::db::DataType type = c.data_type;
    if (type.kind == dv::db::DataType::Kind::Raw) {
      if (mysql_family(source)) type.raw = std::string(without_compressed_comment(type.raw));
      if (!catalogue_text_is_safe(type.raw, target)) return unsafe(c);
    }
    const bool same_family = source == target || (mysql_family(source) && mysql_family(target));
    if (!same_family) type = portable_type(type, source);
    std::vector<std::string> parts{dv::db::quote_identifier_by_family(target, c.name), target_type_name(type, target)};
    const auto charset = column_charset(c, source, target);
    if (!charset) return unsafe(c);
    if (!charset->empty()) parts.push_back(*charset);
    // A computed column keeps its expression within its own family, whose
    // text it is; another family takes its values as an ordinary column's.
    const bool computed = keeps_computed(c, source, target);
    if (computed) {
      if (!catalogue_text_is_safe(*c.generated_expression, target)) return unsafe(c);
      parts.push_back("GENERATED ALWAYS AS (" + *c.generated_expression +
                      (c.generated_stored ? ") STORED" : ") VIRTUAL"));
    }
    if (target == ServerFlavour::Mssql && c.auto_increment) parts.emplace_back("IDENTITY(1,1)");
    // Firebird takes the identity right after the type and a default before
    // NOT NULL.
    if (target == ServerFlavour::Firebird && c.auto_increment) parts.emplace_back("GENERATED BY DEFAULT AS IDENTITY");
    std::optional<std::string> dflt;
    // An identity's default (nextval(...)) belongs to the source server.
    if (c.default_value && !c.auto_increment && !computed) {
      auto rendered = render_column_default(*c.default_value, type, source, target);
      if (!rendered && rendered.error() == DefaultRefusal::Unsafe) return unsafe(c);
      if (!rendered)
        return dv::unexpected(fmt::format("Varsayılan değer hedef sunucuda yazılamaz: {}.{} DEFAULT {}", def.name,
                                          c.name, dv::text::trim(*c.default_value)));
      dflt = std::move(*rendered);
    }
    if (target == ServerFlavour::Firebird && dflt) parts.push_back("DEFAULT " + *dflt);
    if (!c.nullable) parts.emplace_back("NOT NULL");
    if (c.auto_increment) {
      if (mysql_family(target) && key_begins_with(c)) parts.emplace_back("AUTO_INCREMENT");
      if (target == ServerFlavour::Postgresql) parts.emplace_back("GENERATED BY DEFAULT AS IDENTITY");
    }
    if (target != ServerFlavour::Firebird && dflt) parts.push_back("DEFAULT " + *dflt);
    if (c.unique && !c.primary_key) parts.emplace_back("UNIQUE");
    if (mysql_family(target) && c.comment) parts.push_back(comment_clause(*c.comment));
    lines.push_back(joined_parts(parts));
  }
  if (!key.empty()) {
    const bool whole = key.size() == whole_key.size();
    lines.push_back("PRIMARY KEY (" +
                    (whole && own ? index_columns(*own, target) : joined(whole ? whole_key : key, target)) + ")");
  }
  for (const auto& ix : def.indexes) {
    if (!ix.unique || ix.columns.empty() || repeats_primary_key(ix, whole_key)) continue;
    lines.push_back("CONSTRAINT " + dv::db::quote_identifier_by_family(target, ix.name) + " UNIQUE (" +
                    index_columns(ix, target) + ")");
  }
  if (mysql_family(target)) {
    for (const auto& ix : def.indexes) {
      if (ix.unique || ix.columns.empty() ||
          std::find(layout.indexes.begin(), layout.indexes.end(), ix.name) == layout.indexes.end())
        continue;
      lines.push_back("KEY " + dv::db::quote_identifier_by_family(target, ix.name) + " (" + index_columns(ix, target) +
                      ")");
    }
  }
  if (layout.foreign_keys) {
    for (const auto& fk : def.foreign_keys) lines.push_back(foreign_key_clause(fk, target));
  }
  const std::string& le = layout.line_ending;
  std::string out = create_head(qualified_table_name(target, def.name, layout.schema), target, layout.head);
  out += " (";
  out += le;
  out += "  ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) {
      out += ',';
      out += le;
      out += "  ";
    }
    out += lines[i];
  }
  out += le;
  out += ");";
  return out;
}

}  // namespace dv::export_
