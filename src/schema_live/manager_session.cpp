#include "schema_live/manager_session.h"

#include "db/manager/manager.h"

namespace dv::schema_live {

db::DbResult<db::EngineKind> ManagerSession::engine_kind() { return manager_.lookup_engine_kind(handle_.session_id); }

db::DbResult<db::QueryResult> ManagerSession::run_query(const std::string& sql, const db::OptText& database) {
  return manager_.run_query(handle_, sql, database);
}

db::DbResult<db::ExecResult> ManagerSession::execute(const std::string& sql, const db::OptText& database) {
  return manager_.execute(handle_, sql, database);
}

db::DbResult<void> ManagerSession::execute_batch(const std::vector<std::string>& statements,
                                                 const db::OptText& database) {
  auto r = manager_.execute_batch(handle_, statements, database, true);
  if (!r) return db::db_fail(std::move(r).error());
  return {};
}

}  // namespace dv::schema_live
