// Operations of the PostgreSQL engine that are not built yet: each answers a
// clear error instead of touching the server.
#include "db/postgres/postgres_engine.h"

namespace dv::db {

namespace {

// Builds the error that the methods below share: a fixed text with the operation's name at its
// end, so a failed table listing ends in ": list_tables".
DbError not_built(const char* operation) {
  return DbError::driver(std::string("PostgreSQL için henüz desteklenmiyor: ") + operation);
}

}  // namespace

// The handle is unnamed because nothing reads it; a closed connection gets the same answer as a
// live one.
DbResult<std::vector<DatabaseEntry>> PostgresEngine::list_databases(const ConnectionHandle&) {
  return db_fail(not_built("list_databases"));
}
DbResult<std::vector<ObjectEntry>> PostgresEngine::list_tables(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_tables"));
}
DbResult<std::vector<RoutineEntry>> PostgresEngine::list_routines(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_routines"));
}
// The three strings are ignored as well and do not appear in the error, which names only the
// operation.
DbResult<RoutineDefinition> PostgresEngine::get_routine_def(const ConnectionHandle&, const std::string&,
                                                            const std::string&, const std::string&) {
  return db_fail(not_built("get_routine_def"));
}
// An error and not an empty list, so a caller can tell "not supported" from "no users".
DbResult<std::vector<UserEntry>> PostgresEngine::list_users(const ConnectionHandle&) {
  return db_fail(not_built("list_users"));
}
DbResult<TableDef> PostgresEngine::get_table_def(const ConnectionHandle&, const std::string&, const std::string&) {
  return db_fail(not_built("get_table_def"));
}
DbResult<QueryResult> PostgresEngine::get_table_data(const ConnectionHandle&, const TableDataQuery&) {
  return db_fail(not_built("get_table_data"));
}
// Returning 0 here would read as an empty table, so the count fails instead.
DbResult<std::uint64_t> PostgresEngine::count_table_rows(const ConnectionHandle&, const std::string&,
                                                         const std::string&, const OptText&) {
  return db_fail(not_built("count_table_rows"));
}
// Fails before looking at the changes, so even an empty list gets the error and not a count of 0.
DbResult<std::uint64_t> PostgresEngine::apply_data_changes(const ConnectionHandle&, const std::string&,
                                                           const std::string&, const std::vector<DataChange>&) {
  return db_fail(not_built("apply_data_changes"));
}
DbResult<std::vector<ObjectEntry>> PostgresEngine::list_triggers(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_triggers"));
}

}  // namespace dv::db
