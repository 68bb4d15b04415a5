/*
 * Writes each statement, page request or change count down under the mutex, then either answers by
 * itself or forwards the call to the inner engine. Recording comes first, so refused, withheld and
 * failing calls are in the lists too. The lists are public but their mutex is private, so a test
 * should read them once its calls have finished.
 */
#include "support/recording_engine.h"

namespace dv::test {

using namespace dv::db;

DbResult<ConnectionHandle> RecordingEngine::connect(const dv::profiles::SessionConfig& p) { return inner_->connect(p); }

DbResult<QueryResult> RecordingEngine::run_query(const ConnectionHandle& h, const std::string& sql,
                                                 const OptText& database) {
  {
    // The lock ends with this block, so a slow inner query doesn't hold up recording by other
    // threads.
    std::lock_guard lock(mutex_);
    queried.push_back(sql);
  }
  if (keep_statements) return QueryResult{};
  return inner_->run_query(h, sql, database);
}

DbResult<ExecResult> RecordingEngine::execute(const ConnectionHandle& h, const std::string& sql,
                                              const OptText& database) {
  {
    std::lock_guard lock(mutex_);
    executed.push_back(sql);
  }
  if (keep_statements) return ExecResult{};
  return inner_->execute(h, sql, database);
}

DbResult<RoutineDefinition> RecordingEngine::get_routine_def(const ConnectionHandle& h, const std::string& d,
                                                             const std::string& type, const std::string& name) {
  for (const auto& r : routines) {
    // The name alone decides; database and type are ignored, and the first match wins.
    if (r.name == name) return r;
  }
  return inner_->get_routine_def(h, d, type, name);
}

DbResult<TableDef> RecordingEngine::get_table_def(const ConnectionHandle& h, const std::string& d,
                                                 const std::string& table) {
  for (const auto& t : tables) {
    if (t.name == table) return t;
  }
  return inner_->get_table_def(h, d, table);
}

DbResult<QueryResult> RecordingEngine::get_table_data(const ConnectionHandle& h, const TableDataQuery& q) {
  {
    std::lock_guard lock(mutex_);
    pages.push_back(q);
  }
  return inner_->get_table_data(h, q);
}

DbResult<std::uint64_t> RecordingEngine::apply_data_changes(const ConnectionHandle& h, const std::string& d,
                                                            const std::string& table,
                                                            const std::vector<DataChange>& changes) {
  std::size_t n = 0;
  {
    std::lock_guard lock(mutex_);
    batches.push_back(changes.size());
    // The call's number is taken under the lock, so parallel calls get distinct ones.
    n = batches.size();
  }
  // With fail_batch 2, the first call passes, the second is refused before reaching the inner
  // engine, and the third passes again. This comes before keep_statements, so withheld batches can
  // fail too.
  if (fail_batch != 0 && n == fail_batch) return db_fail(DbError::query("batch " + std::to_string(n) + " refused"));
  // Answers as if each change had touched one row.
  if (keep_statements) return std::uint64_t{changes.size()};
  return inner_->apply_data_changes(h, d, table, changes);
}

DbResult<std::vector<std::uint64_t>> RecordingEngine::apply_data_change_sets(const ConnectionHandle& h,
                                                                            const std::string& d,
                                                                            const std::vector<DataChangeSet>& sets) {
  {
    std::lock_guard lock(mutex_);
    // The reference is used only under the lock, since another call's emplace_back could move the
    // elements. Sets of 3 and 1 changes are recorded as {3, 1}.
    auto& call = change_sets.emplace_back();
    for (const auto& s : sets) call.push_back(s.changes.size());
  }
  if (keep_statements) {
    std::vector<std::uint64_t> counts;
    for (const auto& s : sets) counts.push_back(s.changes.size());
    return counts;
  }
  return inner_->apply_data_change_sets(h, d, sets);
}

}  // namespace dv::test
