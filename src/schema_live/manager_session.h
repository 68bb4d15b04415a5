// The schema session of one open session of the process's manager.
#pragma once

#include "db/connection_handle.h"
#include "schema_live/session.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::schema_live {

// Ties a manager to one connection handle, so callers that know only SchemaSession need neither;
// it overrides each of the interface's five calls.
class ManagerSession final : public SchemaSession {
 public:
  ManagerSession(db::DbManager& manager, db::ConnectionHandle handle) : manager_(manager), handle_(std::move(handle)) {}

  db::DbResult<db::EngineKind> engine_kind() override;
  db::DbResult<db::QueryResult> run_query(const std::string& sql, const db::OptText& database) override;
  db::DbResult<db::ExecResult> execute(const std::string& sql, const db::OptText& database) override;
  db::DbResult<void> execute_batch(const std::vector<std::string>& statements, const db::OptText& database) override;
  db::DbResult<std::unique_ptr<SchemaSession>> lease(const db::OptText& database) override;

 private:
  // A reference, not owned: the manager has to outlive this session.
  db::DbManager& manager_;
  // Picks out this object's session among those of the manager.
  db::ConnectionHandle handle_;
};

}  // namespace dv::schema_live
