/*
 * Answers queries from a map of scripted results and fails the other data calls with an error
 * naming the call. A test fills the map through answer or rows, lets the code under test run, and
 * reads the log back with sent. One mutex guards the map and the log, so queries may come from
 * other threads than the test's.
 */
#include "support/canned_engine.h"

#include <utility>

namespace dv::test {

using namespace dv::db;

namespace {

DbError not_canned(const char* what) { return DbError::driver(std::string(what) + " is not canned"); }

}  // namespace

CannedEngine& CannedEngine::answer(std::string sql, Answer a) {
  std::lock_guard lock(mutex_);
  // Scripting the same text again replaces its earlier answer.
  answers_.insert_or_assign(std::move(sql), std::move(a));
  return *this;
}

// Fills in just the cells; the result's other fields, column names among them, keep their
// defaults.
CannedEngine& CannedEngine::rows(std::string sql, std::vector<Row> rows) {
  QueryResult r;
  r.rows = std::move(rows);
  return answer(std::move(sql), std::move(r));
}

std::vector<CannedEngine::Sent> CannedEngine::sent() const {
  // Returns a copy made under the lock, so the caller can go through it while queries still run.
  std::lock_guard lock(mutex_);
  return sent_;
}

// Takes the session id from the profile. No lock is needed, because version_ isn't changed after
// construction.
DbResult<ConnectionHandle> CannedEngine::connect(const dv::profiles::SessionConfig& p) {
  ConnectionHandle h;
  h.session_id = p.id;
  h.server_version = version_;
  return h;
}

DbResult<QueryResult> CannedEngine::run_query(const ConnectionHandle&, const std::string& sql,
                                              const OptText& database) {
  std::lock_guard lock(mutex_);
  // Logged before the lookup, so a text without an answer shows up in sent as well.
  sent_.push_back({sql, database});
  const auto it = answers_.find(sql);
  // The match is on the exact text: a differing blank or letter case counts as unscripted.
  if (it == answers_.end()) return db_fail(DbError::query("unscripted: " + sql));
  if (const auto* e = std::get_if<DbError>(&it->second)) return db_fail(*e);
  return std::get<QueryResult>(it->second);
}

DbResult<ExecResult> CannedEngine::execute(const ConnectionHandle&, const std::string& sql, const OptText& database) {
  std::lock_guard lock(mutex_);
  // The statement is logged even though the call then fails, so a test can still see what was
  // attempted.
  sent_.push_back({sql, database});
  return db_fail(not_canned("execute"));
}

// This call and those below leave no trace in the log; the error is all a test sees of them.
DbResult<std::vector<DatabaseEntry>> CannedEngine::list_databases(const ConnectionHandle&) {
  return db_fail(not_canned("list_databases"));
}
DbResult<std::vector<ObjectEntry>> CannedEngine::list_tables(const ConnectionHandle&, const std::string&) {
  return db_fail(not_canned("list_tables"));
}
DbResult<std::vector<RoutineEntry>> CannedEngine::list_routines(const ConnectionHandle&, const std::string&) {
  return db_fail(not_canned("list_routines"));
}
DbResult<RoutineDefinition> CannedEngine::get_routine_def(const ConnectionHandle&, const std::string&,
                                                          const std::string&, const std::string&) {
  return db_fail(not_canned("get_routine_def"));
}
DbResult<std::vector<DiagramEntry>> CannedEngine::list_diagrams(const ConnectionHandle&, const std::string&) {
  return db_fail(not_canned("list_diagrams"));
}
DbResult<std::vector<UserEntry>> CannedEngine::list_users(const ConnectionHandle&) {
  return db_fail(not_canned("list_users"));
}
DbResult<TableDef> CannedEngine::get_table_def(const ConnectionHandle&, const std::string&, const std::string&) {
  return db_fail(not_canned("get_table_def"));
}
DbResult<QueryResult> CannedEngine::get_table_data(const ConnectionHandle&, const TableDataQuery&) {
  return db_fail(not_canned("get_table_data"));
}
DbResult<std::uint64_t> CannedEngine::count_table_rows(const ConnectionHandle&, const std::string&,
                                                       const std::string&, const OptText&) {
  return db_fail(not_canned("count_table_rows"));
}
DbResult<std::uint64_t> CannedEngine::apply_data_changes(const ConnectionHandle&, const std::string&,
                                                         const std::string&, const std::vector<DataChange>&) {
  return db_fail(not_canned("apply_data_changes"));
}
DbResult<std::vector<ObjectEntry>> CannedEngine::list_triggers(const ConnectionHandle&, const std::string&) {
  return db_fail(not_canned("list_triggers"));
}

}  // namespace dv::test
