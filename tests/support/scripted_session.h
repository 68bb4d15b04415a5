// A schema session that answers from a table of (SQL, database) and records
// every statement sent, in order. An unscripted statement fails, so a test
// sees any statement it did not expect.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "schema_live/session.h"

namespace dv::test {

struct SentStatement {
  std::string sql;
  std::optional<std::string> database;
  bool operator==(const SentStatement&) const = default;
};

class ScriptedSession final : public dv::schema_live::SchemaSession {
 public:
  using Answer = std::variant<dv::db::QueryResult, dv::db::DbError>;

  explicit ScriptedSession(dv::db::EngineKind kind) : kind_(kind) {}
  // A session whose lookup fails with ERROR.
  explicit ScriptedSession(dv::db::DbError error) : kind_(std::move(error)) {}

  // The answer to SQL in DATABASE (absent: any database).
  ScriptedSession& answer(std::string sql, Answer a, std::optional<std::string> database = std::nullopt);

  dv::db::DbResult<dv::db::EngineKind> engine_kind() override;
  dv::db::DbResult<dv::db::QueryResult> run_query(const std::string& sql, const dv::db::OptText& database) override;
  dv::db::DbResult<dv::db::ExecResult> execute(const std::string& sql, const dv::db::OptText& database) override;
  dv::db::DbResult<void> execute_batch(const std::vector<std::string>& statements,
                                       const dv::db::OptText& database) override;
  // A lease answering from this session's table, its statements recorded here
  // in the leased database; LEASE_ERROR makes it fail.
  dv::db::DbResult<std::unique_ptr<dv::schema_live::SchemaSession>> lease(const dv::db::OptText& database) override;
  std::optional<dv::db::DbError> lease_error;
  std::size_t leases = 0;

  // Every statement in the order sent; a batch's statements one by one.
  const std::vector<SentStatement>& sent() const { return sent_; }
  std::vector<std::string> sent_sql() const;

 private:
  const Answer* find(const std::string& sql, const dv::db::OptText& database) const;

  std::variant<dv::db::EngineKind, dv::db::DbError> kind_;
  std::map<std::pair<std::string, std::optional<std::string>>, Answer> answers_;
  std::vector<SentStatement> sent_;
};

// A result with these labels and rows.
dv::db::QueryResult result_of(std::vector<std::string> labels, std::vector<dv::db::Row> rows);

}  // namespace dv::test
