/*
 * Turns an event form into CREATE EVENT text for MySQL and MariaDB, and a name into a drop
 * statement. json_read settles the schedule variant from its mode; build_event_ddl then checks
 * name, body and family, and visits the variant so that overload resolution picks the matching
 * schedule_clause. The helpers return either text or a refusal, and the first refusal is passed up
 * unchanged. The body goes in with no check beyond being non-blank.
 */
#include "db/provider/event_ddl.h"

#include <array>

#include "core/json/reader.h"
#include "core/json/value_cursor.h"
#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "db/provider/object_name_rule.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

using dv::text::trim;

dv::Unexpected<std::string> refuse(std::string text) { return dv::unexpected(std::move(text)); }

// Holds the tag alone, so a schedule can be read for its mode before the type of its other members
// is known.
struct ScheduleMode {
  std::string mode;
};
constexpr auto json_record(dv::json::Tag<ScheduleMode>) {
  using dv::json::field;
  return dv::json::record<ScheduleMode>("EventSchedule", field("mode", &ScheduleMode::mode)).no_array_form();
}

// The unit is written unquoted, so an exact match against this list is its guard. The declared
// size has to follow when an entry is added.
constexpr std::array<std::string_view, 15> kUnits = {
    "YEAR",       "QUARTER",    "MONTH",      "DAY",         "HOUR",        "MINUTE",      "WEEK",         "SECOND",
    "YEAR_MONTH", "DAY_HOUR",   "DAY_MINUTE", "DAY_SECOND",  "HOUR_MINUTE", "HOUR_SECOND", "MINUTE_SECOND"};

// Returns the trimmed name, so callers quote that and not the raw input. The empty test is needed
// because is_plain_object_name accepts an empty text.
dv::Expected<std::string> checked_name(std::string_view given) {
  const std::string_view name = trim(given);
  if (name.empty()) return refuse("Event adı boş olamaz");
  if (!is_plain_object_name(name)) return refuse("Geçersiz event adı: " + std::string(name));
  return std::string(name);
}

bool is_count(std::string_view s) {
  // The empty test comes first because front() and back() are undefined on an empty view.
  if (s.empty() || s.front() == '-' || s.back() == '-') return false;
  for (char c : s)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

// " STARTS '…'" or " ENDS '…'", nothing for a missing or blank value.
dv::Expected<std::string> bound(ServerFlavour family, const std::optional<std::string>& given, const char* word) {
  // A missing bound is a success with empty text, which lets the caller append the result without
  // a test of its own.
  if (!given) return std::string();
  const std::string_view v = trim(*given);
  if (v.empty()) return std::string();
  if (!is_safe_sql_value(v)) return refuse("Geçersiz " + std::string(word) + " zamanı: " + std::string(v));
  return " " + std::string(word) + " " + quote_literal_doubled(family, v);
}

dv::Expected<std::string> schedule_clause(ServerFlavour family, const EventAt& s) {
  const std::string_view at = trim(s.at);
  // is_safe_sql_value accepts an empty text, so a blank time has to be refused here.
  if (at.empty()) return refuse("AT zamanı boş olamaz");
  if (!is_safe_sql_value(at)) return refuse("Geçersiz AT zamanı: " + std::string(at));
  return "AT " + quote_literal_doubled(family, at);
}

dv::Expected<std::string> schedule_clause(ServerFlavour family, const EventEvery& s) {
  const std::string_view count = trim(s.every);
  if (!is_count(count)) return refuse("Geçersiz EVERY adedi: " + s.every);
  std::string unit(trim(s.interval));
  // Case is folded before the lookup, so "day" is written as DAY, while the refusal below quotes
  // the unit as typed.
  for (char& c : unit) c = dv::text::ascii_upper(c);
  bool known = false;
  for (auto u : kUnits) known = known || u == unit;
  if (!known) return refuse("Geçersiz EVERY birimi: " + s.interval);
  auto starts = bound(family, s.starts, "STARTS");
  if (!starts) return starts;
  auto ends = bound(family, s.ends, "ENDS");
  if (!ends) return ends;
  // Each bound brings its own leading blank: every "2" and interval "hour" without bounds give
  // "EVERY 2 HOUR".
  return "EVERY " + std::string(count) + " " + unit + *starts + *ends;
}

}  // namespace

// The object is taken whole into a Json value and then read through two cursors, once for the tag
// and once for the members. This way "mode" may stand anywhere in the object, even after the
// members whose type it decides.
void json_read(dv::json::Cursor& c, EventSchedule& out) {
  if (c.kind() != dv::json::Kind::Object) c.fail_invalid_type("struct EventSchedule");
  dv::json::Json value;
  dv::json::read(c, value);
  dv::json::ValueCursor tag(value);
  ScheduleMode mode;
  dv::json::read(tag, mode);
  dv::json::ValueCursor members(value);
  if (mode.mode == "at") {
    EventAt at;
    dv::json::read(members, at);
    out.when = std::move(at);
  } else if (mode.mode == "every") {
    EventEvery every;
    dv::json::read(members, every);
    out.when = std::move(every);
  } else {
    constexpr std::array<std::string_view, 2> names = {"at", "every"};
    // Reported through the caller's cursor, since the other two run over the local copy.
    c.fail_last(dv::json::unknown_variant(mode.mode, names.data(), names.size()));
  }
}

// An apostrophe is allowed, so a value that passes still has to go through literal quoting.
// "10:30:00" passes; "a--b" fails although each of its characters is allowed.
bool is_safe_sql_value(std::string_view v) {
  if (v.find("--") != std::string_view::npos || v.find("/*") != std::string_view::npos) return false;
  for (char c : v) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '\'' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

dv::Expected<std::string> build_event_ddl(ServerFlavour family, const EventSpec& spec) {
  auto name = checked_name(spec.name);
  if (!name) return name;
  const std::string_view body = trim(spec.body);
  if (body.empty()) return refuse("Event gövdesi boş olamaz");
  // Name and body come before the family, so an empty body gets its own refusal even on SQLite.
  switch (family) {
    case ServerFlavour::Postgresql: return refuse("PostgreSQL yerleşik zamanlanmış olay desteklemez (pg_cron/pgAgent gerekir)");
    case ServerFlavour::Sqlite: return refuse("SQLite zamanlanmış olay desteklemez");
    case ServerFlavour::Mssql: return refuse("MSSQL yerleşik CREATE EVENT desteklemez (SQL Server Agent gerekir)");
    case ServerFlavour::Firebird: return refuse("Firebird event DDL'i henüz desteklenmiyor");
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: break;
  }
  auto schedule = std::visit([&](const auto& s) { return schedule_clause(family, s); }, spec.schedule.when);
  if (!schedule) return schedule;
  std::string out = "CREATE EVENT " + quote_identifier_by_family(family, *name) + "\n  ON SCHEDULE\n    " + *schedule;
  out += spec.on_completion == EventOnCompletion::Preserve ? "\n  ON COMPLETION PRESERVE" : "\n  ON COMPLETION NOT PRESERVE";
  out += spec.status == EventStatus::Enable    ? "\n  ENABLE"
         : spec.status == EventStatus::Disable ? "\n  DISABLE"
                                               : "\n  DISABLE ON SLAVE";
  const std::string_view comment = trim(spec.comment);
  if (!comment.empty()) {
    const std::string literal = quote_literal_doubled(family, comment);
    // The test runs on the finished literal, so it judges the text that would stand in the
    // statement.
    if (literal.find('\n') != std::string::npos) return refuse("Açıklama tek satır olmalı");
    out += "\n  COMMENT " + literal;
  }
  out += "\n  DO ";
  out += body;
  return out;
}

dv::Expected<std::string> build_drop_event(ServerFlavour family, std::string_view given) {
  auto name = checked_name(given);
  if (!name) return name;
  if (!is_mysql_family(family)) return refuse("Event silme yalnızca MySQL/MariaDB'de desteklenir");
  return "DROP EVENT IF EXISTS " + quote_identifier_by_family(family, *name);
}

}  // namespace dv::db
