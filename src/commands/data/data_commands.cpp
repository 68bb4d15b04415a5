/*
 * Serves the catalog, table and procedure commands through the manager. Ten handlers bind a
 * DbManager member directly; the other three go through a local function that turns the result
 * into JSON text. Names in a bind list follow the parameters' order and leave out the manager,
 * which bind supplies.
 */
#include "commands/data/data_commands.h"

#include "commands/support/bind.h"
#include "commands/support/json_text.h"
#include "db/connection_handle.h"
#include "db/manager/manager.h"
#include "db/records_json.h"

namespace dv::commands {

namespace {

using dv::db::ConnectionHandle;
using dv::db::DbManager;
using dv::db::DbResult;
using dv::db::OptText;
using dv::shell::InvokeRequest;

// The engine writes the page's text as the rows arrive where it can.
DbResult<JsonText> get_table_data(DbManager& m, const ConnectionHandle& handle, std::string database,
                                  std::string table, std::uint32_t limit, std::uint32_t offset, OptText where_clause,
                                  OptText order_by) {
  // The braces fill the request by position. limit and offset have the same type, as do the two
  // clauses, so a swap would still compile.
  return as_json_text(m.get_table_data_json(handle, {std::move(database), std::move(table), limit, offset,
                                                     std::move(where_clause), std::move(order_by)}));
}

DbResult<JsonText> call_procedure(DbManager& m, const ConnectionHandle& handle, const std::string& database,
                                  const std::string& name, const std::vector<dv::db::CellValue>& parameters,
                                  const std::vector<std::string>& parameter_modes, bool rollback_after) {
  // The rollback is left to the manager: nothing is undone here after the call returns.
  auto r = m.call_procedure(handle, database, name, parameters, parameter_modes, rollback_after);
  // Casting the whole result to an rvalue lets its error be moved out instead of copied.
  if (!r) return dv::db::db_fail(std::move(r).error());
  return JsonText{dv::db::procedure_call_result_to_json(*r)};
}

// The table editor's DDL runs as one statement in the named database.
DbResult<JsonText> apply_table_ddl(DbManager& m, const ConnectionHandle& handle, const std::string& database,
                                   const std::string& ddl) {
  // execute takes the statement before the database, the reverse of this function's own order;
  // both are strings, so the compiler would not notice a mix-up.
  auto r = m.execute(handle, ddl, database);
  if (!r) return dv::db::db_fail(std::move(r).error());
  return JsonText{dv::db::exec_result_to_json(*r)};
}

}  // namespace

// For a member function the object is the manager, so the list starts at the handle.
void handle_list_databases(InvokeRequest&& req) { bind<&DbManager::list_databases, "handle">(std::move(req)); }
void handle_list_tables(InvokeRequest&& req) { bind<&DbManager::list_tables, "handle", "database">(std::move(req)); }
void handle_list_routines(InvokeRequest&& req) {
  bind<&DbManager::list_routines, "handle", "database">(std::move(req));
}
void handle_list_triggers(InvokeRequest&& req) {
  bind<&DbManager::list_triggers, "handle", "database">(std::move(req));
}
void handle_list_diagrams(InvokeRequest&& req) {
  bind<&DbManager::list_diagrams, "handle", "database">(std::move(req));
}
void handle_list_users(InvokeRequest&& req) { bind<&DbManager::list_users, "handle">(std::move(req)); }
void handle_get_routine_def(InvokeRequest&& req) {
  // Matched by position: "type" has to stay ahead of "name", as get_routine_def takes them.
  bind<&DbManager::get_routine_def, "handle", "database", "type", "name">(std::move(req));
}
void handle_call_procedure(InvokeRequest&& req) {
  // The page's camelCase names need not match the C++ ones: "parameterModes" fills parameter_modes
  // because it stands fifth in the list.
  bind<call_procedure, "handle", "database", "name", "parameters", "parameterModes", "rollbackAfter">(std::move(req));
}
void handle_get_table_def(InvokeRequest&& req) {
  bind<&DbManager::get_table_def, "handle", "database", "table">(std::move(req));
}
void handle_get_table_data(InvokeRequest&& req) {
  // Both numbers are 32 bits wide, so a page can start no further than offset 4294967295.
  bind<get_table_data, "handle", "database", "table", "limit", "offset", "whereClause", "orderBy">(std::move(req));
}
void handle_count_table_rows(InvokeRequest&& req) {
  // Takes the filter but no order, limit or offset, which belong to showing a page of rows and not
  // to counting them.
  bind<&DbManager::count_table_rows, "handle", "database", "table", "whereClause">(std::move(req));
}
void handle_apply_data_changes(InvokeRequest&& req) {
  // The whole set of changes goes to the manager in one call.
  bind<&DbManager::apply_data_changes, "handle", "database", "table", "changes">(std::move(req));
}
void handle_apply_table_ddl(InvokeRequest&& req) {
  bind<apply_table_ddl, "handle", "database", "ddl">(std::move(req));
}

}  // namespace dv::commands
