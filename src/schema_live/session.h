// The session services the schema designer core uses, behind one small
// interface: the manager's adapter serves commands, a scripted session in
// the tests answers from a table and records what was sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/profile_types.h"
#include "db/records.h"
#include "db/traits.h"

namespace dv::schema_live {

class SchemaSession {
 public:
  virtual ~SchemaSession() = default;

  // The session's engine kind; SessionNotFound for an id not registered.
  virtual db::DbResult<db::EngineKind> engine_kind() = 0;
  // One statement, all its rows; in DATABASE when one is given.
  virtual db::DbResult<db::QueryResult> run_query(const std::string& sql, const db::OptText& database) = 0;
  virtual db::DbResult<db::ExecResult> execute(const std::string& sql, const db::OptText& database) = 0;
  // The statements in one transaction, stopping at the first failure.
  virtual db::DbResult<void> execute_batch(const std::vector<std::string>& statements,
                                           const db::OptText& database) = 0;
  // A session whose statements all run on one connection in DATABASE, held
  // until the lease ends: session settings and a transaction stay with it.
  // Its calls take no database of their own.
  virtual db::DbResult<std::unique_ptr<SchemaSession>> lease(const db::OptText& database) = 0;
};

}  // namespace dv::schema_live
