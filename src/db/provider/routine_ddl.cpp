/*
 * Builds the CREATE and DROP texts of procedures and functions. build_routine_ddl checks name and
 * kind, quotes the name and hands both to the builder of the family. That builder checks each
 * parameter type and, for a function, the return type, then sets the pieces around the trimmed
 * body. Types are written unquoted after a character check, and the body is not inspected at all.
 * The first refusal ends the build and is returned unchanged.
 */
#include "db/provider/routine_ddl.h"

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

using dv::text::trim;

dv::Unexpected<std::string> refuse(std::string text) { return dv::unexpected(std::move(text)); }

// A type cannot be quoted like a name, so its characters are restricted instead. The blank test
// stands apart because is_valid_type_text accepts an empty text. " varchar(20) " comes back as
// "varchar(20)".
dv::Expected<std::string> checked_type(const RoutineParam& p) {
  const std::string_view type = trim(p.data_type);
  if (type.empty()) return refuse("Parametre veri tipi boş olamaz");
  if (!is_valid_type_text(type)) return refuse("Geçersiz parametre tipi: " + std::string(type));
  return std::string(type);
}

// The trimmed return type of a function.
dv::Expected<std::string> checked_returns(const std::optional<std::string>& returns) {
  // A missing value and a blank one both become an empty view and share one refusal.
  const std::string_view type = returns ? trim(*returns) : std::string_view();
  if (type.empty()) return refuse("Fonksiyon için dönüş tipi (RETURNS) zorunludur");
  if (!is_valid_type_text(type)) return refuse("Geçersiz dönüş tipi: " + std::string(type));
  return std::string(type);
}

// Tests for anything but In, so Inout counts as well as Out; an empty list gives false.
bool has_out_param(const std::vector<RoutineParam>& params) {
  for (const auto& p : params)
    if (p.direction != ParamDirection::In) return true;
  return false;
}

const char* mysql_direction(ParamDirection d) {
  return d == ParamDirection::In ? "IN" : d == ParamDirection::Out ? "OUT" : "INOUT";
}

// MySQL's CREATE FUNCTION takes "name type" only; MariaDB also takes IN.
dv::Expected<std::string> mysql_params(ServerFlavour family, const std::vector<RoutineParam>& params,
                                       bool function) {
  // False for a function on MySQL alone. mysql_routine has refused Out and Inout parameters of
  // functions before calling, so leaving the word out there loses no information.
  const bool with_direction = !(function && family == ServerFlavour::Mysql);
  std::vector<std::string> entries;
  for (const auto& p : params) {
    auto type = checked_type(p);
    if (!type) return type;
    const std::string_view name = trim(p.name);
    std::string entry = with_direction ? std::string(mysql_direction(p.direction)) + " " : std::string();
    if (!name.empty()) entry += quote_identifier_by_family(family, name) + " ";
    entries.push_back(entry + *type);
  }
  return dv::text::join_texts(entries, ", ");
}

dv::Expected<std::string> postgres_params(const std::vector<RoutineParam>& params) {
  std::vector<std::string> entries;
  for (const auto& p : params) {
    auto type = checked_type(p);
    if (!type) return type;
    const std::string_view name = trim(p.name);
    // IN is PostgreSQL's default mode and is left unwritten.
    std::string entry = p.direction == ParamDirection::In ? "" : p.direction == ParamDirection::Out ? "OUT " : "INOUT ";
    if (!name.empty()) entry += quote_identifier_by_family(ServerFlavour::Postgresql, name);
    entry += " " + *type;
    // With neither a direction word nor a name, the entry starts with the blank put before the
    // type, as in " integer"; the trim leaves "integer", the unnamed parameter PostgreSQL allows.
    entries.emplace_back(trim(entry));
  }
  return dv::text::join_texts(entries, ", ");
}

dv::Expected<std::string> mysql_routine(ServerFlavour family, const RoutineSpec& spec, const std::string& name,
                                        bool function) {
  if (function && has_out_param(spec.params)) return refuse("MySQL fonksiyonları yalnızca IN parametresi kabul eder");
  auto params = mysql_params(family, spec.params, function);
  if (!params) return params;
  std::string out;
  if (function) {
    auto returns = checked_returns(spec.returns);
    if (!returns) return returns;
    out = "CREATE FUNCTION " + name + "(" + *params + ")\nRETURNS " + *returns;
  } else {
    out = "CREATE PROCEDURE " + name + "(" + *params + ")";
  }
  // The body starts on a line of its own and brings its own BEGIN and END; a blank one is replaced
  // by an empty block so that the statement stays whole.
  return out + "\n" + routine_body_or_empty_block(spec.body);
}

dv::Expected<std::string> postgres_routine(const RoutineSpec& spec, const std::string& name, bool function) {
  auto params = postgres_params(spec.params);
  if (!params) return params;
  const std::string opening = spec.or_replace ? "CREATE OR REPLACE" : "CREATE";
  std::string out;
  if (function) {
    auto returns = checked_returns(spec.returns);
    if (!returns) return returns;
    out = opening + " FUNCTION " + name + "(" + *params + ")\nRETURNS " + *returns + "\n";
  } else {
    out = opening + " PROCEDURE " + name + "(" + *params + ")\n";
  }
  // Dollar quoting lets the body keep its single quotes undoubled. The closing mark goes on a new
  // line, so a body ending in a line comment does not swallow it.
  return out + "LANGUAGE plpgsql\nAS $$\n" + routine_body_or_empty_block(spec.body) + "\n$$;";
}

dv::Expected<std::string> mssql_routine(const RoutineSpec& spec, const std::string& name, bool function) {
  if (function && has_out_param(spec.params)) return refuse("MSSQL fonksiyonları yalnızca IN parametresi kabul eder");
  auto params = build_mssql_param_list(spec.params);
  if (!params) return params;
  const std::string opening = spec.or_replace ? "CREATE OR ALTER" : "CREATE";
  std::string out;
  if (function) {
    auto returns = checked_returns(spec.returns);
    if (!returns) return returns;
    // T-SQL wants the parentheses of a function even when it has no parameters, while the
    // procedure below lists its parameters without them.
    out = opening + " FUNCTION " + name + "(" + *params + ")\nRETURNS " + *returns + "\nAS\nBEGIN\n";
  } else {
    out = opening + " PROCEDURE " + name + "\n" + *params + "\nAS\nBEGIN\n";
  }
  const std::string_view body = trim(spec.body);
  // BEGIN is already written and END follows, so the body goes in bare;
  // routine_body_or_empty_block would nest a second block for a blank one. The line break keeps
  // END out of a trailing line comment.
  if (!body.empty()) out += std::string(body) + "\n";
  return out + "END";
}

// "procedure" or "function" in any ASCII case, untrimmed; none otherwise,
// with the lower-cased kind for the refusal.
std::optional<bool> is_function_kind(const std::string& lowered) {
  // The optional carries three answers: false means a procedure and not a failure, so callers test
  // for a value first and dereference afterwards.
  if (lowered == "procedure") return false;
  if (lowered == "function") return true;
  return std::nullopt;
}

}  // namespace

// "decimal(10,2)" and "[dbo].[T]" pass; a quote, semicolon, hyphen or line break fails. An empty
// text passes too, so callers refuse a blank type beforehand.
bool is_valid_type_text(std::string_view type) {
  for (char c : type) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '(' || c == ')' || c == ',' || c == '.' || c == '[' || c == ']' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string routine_body_or_empty_block(std::string_view body) {
  const std::string_view b = trim(body);
  return b.empty() ? std::string("BEGIN\nEND") : std::string(b);
}

dv::Expected<std::string> build_mssql_param_list(const std::vector<RoutineParam>& params) {
  std::vector<std::string> entries;
  for (const auto& p : params) {
    auto type = checked_type(p);
    if (!type) return type;
    const std::string_view name = trim(p.name);
    // An "@" already typed is kept, so "id" and "@id" both lead to "@id int". A blank name stays
    // blank instead of becoming a lone "@".
    std::string entry = name.empty() || name.front() == '@' ? std::string(name) : "@" + std::string(name);
    entry += " " + *type;
    // T-SQL has one keyword for both directions, and an OUTPUT parameter can also bring a value
    // in, so Out and Inout are written alike.
    if (p.direction != ParamDirection::In) entry += " OUTPUT";
    entries.emplace_back(trim(entry));
  }
  return dv::text::join_texts(entries, ", ");
}

dv::Expected<std::string> build_routine_ddl(ServerFlavour family, const RoutineSpec& spec) {
  const std::string_view trimmed = trim(spec.name);
  if (trimmed.empty()) return refuse("Rutin adı boş olamaz");
  const std::string kind = dv::text::ascii_lower(spec.kind);
  const auto function = is_function_kind(kind);
  // Kind is judged before the family, so an unknown kind gets this refusal even on SQLite. The
  // text shows the kind lower-cased.
  if (!function) return refuse("Geçersiz rutin türü: " + kind + " (procedure/function olmalı)");
  const std::string name = quote_identifier_by_family(family, trimmed);
  switch (family) {
    case ServerFlavour::Sqlite: return refuse("SQLite saklı yordam/fonksiyon DDL'ini desteklemiyor");
    case ServerFlavour::Firebird: return refuse("Firebird saklı yordam/fonksiyon DDL'i henüz desteklenmiyor");
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: return mysql_routine(family, spec, name, *function);
    case ServerFlavour::Postgresql: return postgres_routine(spec, name, *function);
    case ServerFlavour::Mssql: break;
  }
  return mssql_routine(spec, name, *function);
}

// Checks in the order of build_routine_ddl: name, kind, family. The families that remain share one
// text: kind "FUNCTION" and name " f " give DROP FUNCTION IF EXISTS and the quoted f.
dv::Expected<std::string> build_drop_routine(ServerFlavour family, std::string_view kind, std::string_view given) {
  const std::string_view name = trim(given);
  if (name.empty()) return refuse("Rutin adı boş olamaz");
  const std::string lowered = dv::text::ascii_lower(kind);
  const auto function = is_function_kind(lowered);
  if (!function) return refuse("Geçersiz rutin türü: " + lowered);
  if (family == ServerFlavour::Sqlite) return refuse("SQLite saklı rutin silmeyi desteklemiyor");
  if (family == ServerFlavour::Firebird) return refuse("Firebird saklı rutin silme henüz desteklenmiyor");
  return std::string(*function ? "DROP FUNCTION IF EXISTS " : "DROP PROCEDURE IF EXISTS ") +
         quote_identifier_by_family(family, name);
}

}  // namespace dv::db
