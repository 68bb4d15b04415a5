/*
 * Builds the SQL that lists sessions, ends them and names views or events, and turns result rows
 * of status, variable and probe queries into typed values. Nothing here sends a statement: callers
 * run the text and hand the rows back. Counter and variable readings go through status_cell_text,
 * so a null cell becomes an empty string and numbers are parsed from text. Rates need two results
 * in order: uptime_seconds first, then command_counters with its answer. VariableMap collects rows
 * over several merges and folds them once, in rows().
 */
#include "db/provider/server_admin.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/unicode.h"
#include "db/cell_text.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

// An absent version is before nothing, so callers treat it as current. 5.5 is before 5.6 because
// the majors match and 5 < 6; 8.0 is not, since its major is already higher.
bool before(const std::optional<ServerVersion>& v, std::uint32_t major, std::uint32_t minor) {
  return v && (v->major < major || (v->major == major && v->minor < minor));
}

}  // namespace

dv::Expected<std::string> processlist_sql(ServerFlavour family, const std::optional<ServerVersion>& version) {
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb:
      if (before(version, 5, 6)) return std::string("SHOW FULL PROCESSLIST");
      return std::string(
          "SELECT ID, USER, HOST, DB, COMMAND, TIME, STATE, LEFT(INFO, 51200) AS Info FROM information_schema.PROCESSLIST");
    case ServerFlavour::Postgresql:
      return std::string(
          "SELECT pid, usename, client_addr, datname, application_name, EXTRACT(EPOCH FROM CURRENT_TIMESTAMP - "
          "query_start)::INTEGER AS time, state, query FROM pg_stat_activity");
    case ServerFlavour::Mssql: {
      // Major 8 and below join master..sysdatabases on dbid; later servers, and an unknown
      // version, join sys.databases on database_id.
      const bool old = version && version->major <= 8;
      return std::string(
                 "SELECT p.spid, RTRIM(p.loginame) AS loginname, RTRIM(p.hostname) AS hostname, d.name, p.cmd, "
                 "p.waittime, RTRIM(p.status) AS status, NULL AS Info FROM sys.sysprocesses AS p, ") +
             (old ? "master..sysdatabases AS d WHERE p.dbid = d.dbid" : "sys.databases AS d WHERE p.dbid = d.database_id");
    }
    case ServerFlavour::Sqlite:
    case ServerFlavour::Firebird: break;
  }
  return dv::unexpected("İşlem listesi bu ailede desteklenmiyor (" + std::string(flavour_display_name(family)) + ")");
}

std::string kill_statement(ServerFlavour family, std::int64_t id, bool query_only) {
  const std::string n = std::to_string(id);
  switch (family) {
    case ServerFlavour::Mysql:
    case ServerFlavour::Mariadb: return (query_only ? "KILL QUERY " : "KILL ") + n;
    case ServerFlavour::Postgresql:
      return (query_only ? "SELECT pg_cancel_backend(" : "SELECT pg_terminate_backend(") + n + ")";
    case ServerFlavour::Mssql:
    case ServerFlavour::Sqlite:
    case ServerFlavour::Firebird: break;
  }
  // SQL Server's KILL ends the whole session, so query_only makes no difference on this path.
  return "KILL " + n;
}

std::string status_cell_text(const CellValue& cell) {
  return cell_to_text(cell, {.bool_digits = true, .bytes = CellTextOptions::BytesAs::Utf8, .null_empty = true}).value_or(std::string());
}

std::int64_t status_cell_integer(const CellValue& cell) {
  const std::string text = status_cell_text(cell);
  std::string_view t = dv::text::trim(text);
  // One sign at most: from_chars takes a minus but no plus.
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    // Without this check "+-5" would lose its plus and then be read as -5.
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) return 0;
  }
  if (t.empty()) return 0;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The number must fill the whole text: "12.5" stops at the point and gives 0, not 12. A value
  // outside the 64-bit range gives 0 too.
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return v;
}

double uptime_seconds(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    const std::string name = status_cell_text(row[0]);
    // The first matching row wins. An unreadable value comes back as 0, the same as no row at all.
    if (dv::text::ascii_iequals(dv::text::trim(name), "Uptime")) return static_cast<double>(status_cell_integer(row[1]));
  }
  return 0;
}

std::vector<CommandCounter> command_counters(const std::vector<Row>& rows, double uptime) {
  std::vector<CommandCounter> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    const std::string text = status_cell_text(row[0]);
    std::string_view name = dv::text::trim(text);
    if (name.empty()) continue;
    // Com_select becomes select; a name without this exact prefix is kept whole.
    if (name.starts_with("Com_")) name.remove_prefix(4);
    const std::int64_t value = status_cell_integer(row[1]);
    // An uptime of 0 or less gives a rate of 0 instead of a division by zero; 500 calls over 250
    // seconds give 2.0.
    out.push_back({std::string(name), value, uptime > 0 ? static_cast<double>(value) / uptime : 0.0});
  }
  return out;
}

void VariableMap::merge(const std::vector<Row>& rows, Slot slot) {
  readings_.reserve(readings_.size() + rows.size());
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    std::string text = status_cell_text(row[0]);
    const std::string_view name = dv::text::trim(text);
    if (name.empty()) continue;
    // The view points into text, so the trimmed copy is built as a new string before it replaces
    // text.
    if (name.size() != text.size()) text = std::string(name);
    readings_.push_back({std::move(text), status_cell_text(row[1]), slot});
  }
}

std::vector<VariableRow> VariableMap::rows() && {
  // The sort must be stable: equal names keep their order of arrival, which lets the fold below
  // give the last reading the final word.
  std::stable_sort(readings_.begin(), readings_.end(),
                   [](const Reading& a, const Reading& b) { return a.name < b.name; });
  std::vector<VariableRow> out;
  out.reserve(readings_.size());
  for (auto& r : readings_) {
    // Sorting put equal names side by side, so comparing with the last output row is enough to
    // find a new name.
    if (out.empty() || out.back().name != r.name) out.push_back({std::move(r.name), std::nullopt, std::nullopt});
    auto& value = out.back().*(r.slot);
    // An empty reading clears the slot even when an earlier row filled it: session "1" followed by
    // session "" ends without a session value.
    if (r.value.empty())
      value.reset();
    else
      value = std::move(r.value);
  }
  return out;
}

bool process_signalled(const std::vector<Row>& rows) {
  // The type is tested first because std::get throws on another alternative; a null or an integer
  // 1 therefore counts as not signalled.
  return !rows.empty() && !rows.front().empty() && std::holds_alternative<bool>(rows.front().front()) &&
         std::get<bool>(rows.front().front());
}

bool performance_schema_on(const std::vector<Row>& rows) {
  if (rows.empty() || rows.front().empty()) return false;
  const CellValue& c = rows.front().front();
  if (cell_kind(c) == CellKind::Int) return std::get<std::int64_t>(c) != 0;
  if (cell_kind(c) != CellKind::Text) return false;
  const auto& t = std::get<std::string>(c);
  return t == "1" || dv::text::to_lower_text(t) == "on";
}

std::string object_names_sql(NamedObjects what, ServerFlavour family, std::string_view database) {
  const std::string lit = quote_literal_doubled(family, database);
  if (what == NamedObjects::Views)
    return "SELECT table_name FROM information_schema.views WHERE table_schema=" + lit;
  return "SELECT event_name FROM information_schema.events WHERE event_schema=" + lit;
}

std::vector<std::string> object_names(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    // Rows without a leading text cell are dropped, so positions in the result need not match
    // positions in rows.
    if (!row.empty() && cell_kind(row.front()) == CellKind::Text) out.push_back(std::get<std::string>(row.front()));
  }
  return out;
}

}  // namespace dv::db
