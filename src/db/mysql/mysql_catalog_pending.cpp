// Catalog, table-data and procedure operations of the MySQL engine that are
// not built yet: each answers a clear error instead of touching the server.
#include "db/mysql/mysql_engine.h"

namespace dv::db {

namespace {

// Builds the driver-kind error that the methods below wrap in db_fail, so all of them fail with
// the same wording. The operation is a literal holding the method's own name; it must not be null,
// since it is appended to a std::string.
DbError not_built(const char* operation) {
  // For "list_tables" the message ends in "desteklenmiyor: list_tables", so the caller can see
  // which call was refused.
  return DbError::driver(std::string("MySQL/MariaDB için henüz desteklenmiyor: ") + operation);
}

}  // namespace

// The connection is left unnamed because nothing is read from it: the answer is the same whatever
// state the connection is in.
DbResult<std::vector<DatabaseEntry>> MysqlEngine::list_databases(const ConnectionHandle&) {
  return db_fail(not_built("list_databases"));
}
// Fails instead of returning an empty vector, which a caller would take for a database without
// tables.
DbResult<std::vector<ObjectEntry>> MysqlEngine::list_tables(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_tables"));
}
DbResult<std::vector<RoutineEntry>> MysqlEngine::list_routines(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_routines"));
}
DbResult<RoutineDefinition> MysqlEngine::get_routine_def(const ConnectionHandle&, const std::string&,
                                                         const std::string&, const std::string&) {
  return db_fail(not_built("get_routine_def"));
}
// Returns before looking at any argument, so no procedure runs and no session state changes.
DbResult<ProcedureCallResult> MysqlEngine::call_procedure(const ConnectionHandle&, const std::string&,
                                                          const std::string&, const std::vector<CellValue>&,
                                                          const std::vector<std::string>&, bool) {
  return db_fail(not_built("call_procedure"));
}
DbResult<std::vector<UserEntry>> MysqlEngine::list_users(const ConnectionHandle&) {
  return db_fail(not_built("list_users"));
}
DbResult<TableDef> MysqlEngine::get_table_def(const ConnectionHandle&, const std::string&, const std::string&) {
  return db_fail(not_built("get_table_def"));
}
DbResult<QueryResult> MysqlEngine::get_table_data(const ConnectionHandle&, const TableDataQuery&) {
  return db_fail(not_built("get_table_data"));
}
// A failure, not a count of 0, which would read as an empty table.
DbResult<std::uint64_t> MysqlEngine::count_table_rows(const ConnectionHandle&, const std::string&,
                                                      const std::string&, const OptText&) {
  return db_fail(not_built("count_table_rows"));
}
// None of the changes is applied when this returns, so the caller's pending edits are still
// unsaved.
DbResult<std::uint64_t> MysqlEngine::apply_data_changes(const ConnectionHandle&, const std::string&,
                                                        const std::string&, const std::vector<DataChange>&) {
  return db_fail(not_built("apply_data_changes"));
}
DbResult<std::vector<ObjectEntry>> MysqlEngine::list_triggers(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_triggers"));
}

}  // namespace dv::db
