// Operations of the Firebird engine that are not built yet: each answers a
// clear error instead of touching the server.
#include "db/firebird/firebird_engine.h"

namespace dv::db {

namespace {

// The operation's name is appended as it stands, so list_users answers "Firebird için henüz
// desteklenmiyor: list_users". It builds only the error value, and each caller wraps it in
// db_fail.
DbError not_built(const char* operation) {
  return DbError::driver(std::string("Firebird için henüz desteklenmiyor: ") + operation);
}

}  // namespace

// The handle is left unnamed because no session is looked up: an unknown session id gets this same
// answer. A failure is returned rather than an empty vector, which would read as a database
// without tables.
DbResult<std::vector<ObjectEntry>> FirebirdEngine::list_tables(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_tables"));
}
DbResult<std::vector<RoutineEntry>> FirebirdEngine::list_routines(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_routines"));
}
DbResult<RoutineDefinition> FirebirdEngine::get_routine_def(const ConnectionHandle&, const std::string&,
                                                            const std::string&, const std::string&) {
  return db_fail(not_built("get_routine_def"));
}
// Fails for the same reason as list_tables: an empty list would claim that the server has no
// users.
DbResult<std::vector<UserEntry>> FirebirdEngine::list_users(const ConnectionHandle&) {
  return db_fail(not_built("list_users"));
}
DbResult<TableDef> FirebirdEngine::get_table_def(const ConnectionHandle&, const std::string&, const std::string&) {
  return db_fail(not_built("get_table_def"));
}
// A table without triggers and a list that cannot be read stay distinguishable, since this answers
// an error.
DbResult<std::vector<ObjectEntry>> FirebirdEngine::list_triggers(const ConnectionHandle&, const std::string&) {
  return db_fail(not_built("list_triggers"));
}
DbResult<QueryResult> FirebirdEngine::get_table_data(const ConnectionHandle&, const TableDataQuery&) {
  return db_fail(not_built("get_table_data"));
}
DbResult<std::uint64_t> FirebirdEngine::count_table_rows(const ConnectionHandle&, const std::string&,
                                                         const std::string&, const OptText&) {
  return db_fail(not_built("count_table_rows"));
}

}  // namespace dv::db
