/*
 * Runs schema statements through the connection manager, in one of two ways. ManagerSession passes
 * each call on with its handle and the database it was given. Its lease method takes one
 * connection from the manager and wraps it in a LeasedSession, whose statements then all run on
 * that connection.
 */
#include "schema_live/manager_session.h"

#include "db/manager/manager.h"

namespace dv::schema_live {
namespace {

// The manager's connection lease as a schema session.
class LeasedSession final : public SchemaSession {
 public:
  LeasedSession(db::EngineKind kind, std::shared_ptr<db::LeasedConnection> connection)
      : kind_(kind), connection_(std::move(connection)) {}

  db::DbResult<db::EngineKind> engine_kind() override { return kind_; }
  // The database argument is unused here and in the methods below: it was settled when the
  // connection was leased.
  db::DbResult<db::QueryResult> run_query(const std::string& sql, const db::OptText&) override {
    return connection_->run_query(sql);
  }
  db::DbResult<db::ExecResult> execute(const std::string& sql, const db::OptText&) override {
    return connection_->execute(sql);
  }
  db::DbResult<void> execute_batch(const std::vector<std::string>& statements, const db::OptText&) override {
    // Stops at the first failure. The statements before it have already run, and nothing here
    // undoes them.
    for (const auto& sql : statements)
      if (auto r = connection_->execute(sql); !r) return db::db_fail(std::move(r).error());
    return {};
  }
  // A lease of a lease shares the same connection instead of taking a second one.
  db::DbResult<std::unique_ptr<SchemaSession>> lease(const db::OptText&) override {
    return std::unique_ptr<SchemaSession>(std::make_unique<LeasedSession>(kind_, connection_));
  }

 private:
  db::EngineKind kind_;
  // Shared, so the connection lives until the last session made from this lease is gone.
  std::shared_ptr<db::LeasedConnection> connection_;
};

}  // namespace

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

db::DbResult<std::unique_ptr<SchemaSession>> ManagerSession::lease(const db::OptText& database) {
  // The kind is looked up before the connection is taken, so a failed lookup leaves no lease
  // behind. LeasedSession keeps it and need not ask the manager again.
  auto kind = engine_kind();
  if (!kind) return db::db_fail(std::move(kind).error());
  auto connection = manager_.lease_connection(handle_, database);
  if (!connection) return db::db_fail(std::move(connection).error());
  return std::unique_ptr<SchemaSession>(
      std::make_unique<LeasedSession>(*kind, std::shared_ptr<db::LeasedConnection>(std::move(*connection))));
}

}  // namespace dv::schema_live
