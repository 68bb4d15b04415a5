/*
 * Answers the server activity and status panels. A command first learns the session's family where
 * its SQL or its support depends on it, then runs its statements through the manager, and passes
 * the first error on. Plain listings are replied as the JSON text the manager made, while
 * counters, variables and the kill are worked out from typed results.
 */
#include "commands/provider/server_status_commands.h"

#include <cstdint>
#include <string>

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "commands/support/session_family.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/provider/server_admin.h"
#include "db/provider/status_queries.h"
#include "db/records_json.h"

namespace dv::commands {

namespace {

using dv::db::ConnectionHandle;
using dv::db::DbManager;
using dv::db::ServerFlavour;
using dv::shell::InvokeRequest;

// The family of a status panel, or the panel's refusal.
dv::Expected<ServerFlavour> mysql_family(const DbManager& m, const ConnectionHandle& h, std::string_view panel) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // PANEL opens the refusal: with "Durum paneli" the text starts "Durum paneli yalnız
  // MySQL/MariaDB destekler" and ends with the flavour's name in brackets.
  if (!dv::db::is_mysql_family(family->flavour))
    return dv::unexpected(std::string(panel) + " yalnız MySQL/MariaDB destekler (" +
                          std::string(dv::db::flavour_display_name(family->flavour)) + ")");
  return family->flavour;
}

dv::Expected<JsonText> get_processlist(DbManager& m, const ConnectionHandle& h) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // The statement depends on the version as well as the flavour, and the builder can refuse before
  // anything is sent.
  auto sql = dv::db::processlist_sql(family->flavour, family->version);
  if (!sql) return dv::unexpected(std::move(sql).error());
  // Rows come back as JSON text and are moved into the reply, without being built as records here
  // first.
  auto text = m.run_query_json(h, *sql, std::nullopt);
  if (!text) return failed(text.error());
  return JsonText{std::move(*text)};
}

// One statement for exactly ID; a PostgreSQL process it did not signal is a
// failure here.
dv::Expected<JsonText> kill_process(DbManager& m, const ConnectionHandle& h, std::int64_t id, bool query_only) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  const std::string sql = dv::db::kill_statement(family->flavour, id, query_only);
  // For the other flavours an error from execute is the only sign of failure. PostgreSQL reports
  // the outcome in a result row, so there the statement has to run as a query whose rows can be
  // read.
  if (family->flavour != ServerFlavour::Postgresql) {
    auto r = m.execute(h, sql, std::nullopt);
    if (!r) return failed(r.error());
    return JsonText{dv::db::exec_result_to_json(*r)};
  }
  auto r = m.run_query(h, sql, std::nullopt);
  if (!r) return failed(r.error());
  // A query that succeeded is not enough: the rows must also say that the process was signalled,
  // or the reply is an error naming the id.
  if (!dv::db::process_signalled(r->rows)) return dv::unexpected("İşlem sonlandırılamadı: " + std::to_string(id));
  // Written with the same function as the other branch, so the page gets one reply shape for every
  // family.
  return JsonText{dv::db::exec_result_to_json({r->affected_rows, std::nullopt})};
}

dv::Expected<JsonText> get_server_status(DbManager& m, const ConnectionHandle& h) {
  // The refusal comes before the query, so a server outside the MySQL family is not sent a
  // statement meant for it.
  auto family = mysql_family(m, h, "Durum paneli");
  if (!family) return dv::unexpected(std::move(family).error());
  auto text = m.run_query_json(h, dv::db::kGlobalStatusSql, std::nullopt);
  if (!text) return failed(text.error());
  return JsonText{std::move(*text)};
}

dv::Expected<std::vector<dv::db::CommandCounter>> get_command_counters(DbManager& m, const ConnectionHandle& h) {
  auto family = mysql_family(m, h, "Komut sayaçları");
  if (!family) return dv::unexpected(std::move(family).error());
  // Counters are read first and the uptime after them, in two queries, so the uptime is taken
  // slightly later than the counts it is paired with. If either query fails, no counters are
  // replied.
  auto counters = m.run_query(h, dv::db::kCommandCountersSql, std::nullopt);
  if (!counters) return failed(counters.error());
  auto uptime = m.run_query(h, dv::db::kUptimeSql, std::nullopt);
  if (!uptime) return failed(uptime.error());
  return dv::db::command_counters(counters->rows, dv::db::uptime_seconds(uptime->rows));
}

dv::Expected<std::vector<dv::db::VariableRow>> list_variables(DbManager& m, const ConnectionHandle& h) {
  auto family = mysql_family(m, h, "Değişkenler paneli");
  if (!family) return dv::unexpected(std::move(family).error());
  // Collects both scopes: session rows are merged first, global rows second, and the list is taken
  // out only after both queries succeeded.
  dv::db::VariableMap map;
  {
    // The inner block ends the life of the session result before the global query starts, so the
    // two result sets are not held at the same time.
    auto session = m.run_query(h, dv::db::kSessionVariablesSql, std::nullopt);
    if (!session) return failed(session.error());
    map.merge_session(session->rows);
  }
  auto global = m.run_query(h, dv::db::kGlobalVariablesSql, std::nullopt);
  if (!global) return failed(global.error());
  map.merge_global(global->rows);
  // Taken from the map as an rvalue, so the map is not to be used after this.
  return std::move(map).rows();
}

// No family check comes first, unlike in the panels above: a server that rejects the query gives
// an error, not false.
dv::Expected<bool> is_performance_schema_enabled(DbManager& m, const ConnectionHandle& h) {
  auto r = m.run_query(h, dv::db::kPerformanceSchemaSql, std::nullopt);
  if (!r) return failed(r.error());
  return dv::db::performance_schema_on(r->rows);
}

}  // namespace

void handle_get_processlist(InvokeRequest&& request) { bind<get_processlist, "handle">(std::move(request)); }
void handle_kill_process(InvokeRequest&& request) {
  // queryOnly reaches kill_statement, which chooses the statement's form by it.
  bind<kill_process, "handle", "id", "queryOnly">(std::move(request));
}
void handle_get_server_status(InvokeRequest&& request) { bind<get_server_status, "handle">(std::move(request)); }
void handle_get_command_counters(InvokeRequest&& request) {
  bind<get_command_counters, "handle">(std::move(request));
}
void handle_list_variables(InvokeRequest&& request) { bind<list_variables, "handle">(std::move(request)); }
void handle_is_performance_schema_enabled(InvokeRequest&& request) {
  bind<is_performance_schema_enabled, "handle">(std::move(request));
}

}  // namespace dv::commands
