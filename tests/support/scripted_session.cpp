/*
 * Answers statements from a table keyed by SQL text and database, and keeps a log of what was
 * sent. run_query is the one place that writes the log and looks up an answer; execute and
 * execute_batch go through it. A statement is logged before the lookup, so one that fails is
 * logged as well. Leases hold no table or log of their own but forward to the session that made
 * them.
 */
#include "support/scripted_session.h"

namespace dv::test {

using dv::db::DbError;
using dv::db::DbResult;

ScriptedSession& ScriptedSession::answer(std::string sql, Answer a, std::optional<std::string> database) {
  // Scripting the same SQL and database again replaces the earlier answer, where a plain insert
  // would keep the old one.
  answers_.insert_or_assign({std::move(sql), std::move(database)}, std::move(a));
  return *this;
}

const ScriptedSession::Answer* ScriptedSession::find(const std::string& sql, const dv::db::OptText& database) const {
  // The exact database wins over an answer scripted for any database. With one answer for "a" and
  // one without a database, a query in "a" gets the first and a query in "b" the second.
  if (auto it = answers_.find({sql, database}); it != answers_.end()) return &it->second;
  if (auto it = answers_.find({sql, std::nullopt}); it != answers_.end()) return &it->second;
  return nullptr;
}

DbResult<dv::db::EngineKind> ScriptedSession::engine_kind() {
  if (const auto* e = std::get_if<DbError>(&kind_)) return dv::db::db_fail(*e);
  return std::get<dv::db::EngineKind>(kind_);
}

DbResult<dv::db::QueryResult> ScriptedSession::run_query(const std::string& sql, const dv::db::OptText& database) {
  sent_.push_back({sql, database});
  const Answer* a = find(sql, database);
  if (!a) return dv::db::db_fail(DbError::query("unscripted statement: " + sql));
  // The error is copied and stays in the table, so sending the statement again fails the same way.
  if (const auto* e = std::get_if<DbError>(a)) return dv::db::db_fail(*e);
  return std::get<dv::db::QueryResult>(*a);
}

DbResult<dv::db::ExecResult> ScriptedSession::execute(const std::string& sql, const dv::db::OptText& database) {
  auto r = run_query(sql, database);
  if (!r) return dv::db::db_fail(std::move(r).error());
  return dv::db::ExecResult{r->affected_rows, std::nullopt};
}

DbResult<void> ScriptedSession::execute_batch(const std::vector<std::string>& statements,
                                              const dv::db::OptText& database) {
  // Stops at the first failure: the statements after it are neither looked up nor logged. An empty
  // batch succeeds.
  for (const auto& sql : statements) {
    auto r = run_query(sql, database);
    if (!r) return dv::db::db_fail(std::move(r).error());
  }
  return {};
}

namespace {

// Holds a plain reference, so the owning session must outlive its leases. The database is fixed
// when the lease is made, and the one passed to a call is ignored.
class ScriptedLease final : public dv::schema_live::SchemaSession {
 public:
  ScriptedLease(ScriptedSession& owner, dv::db::OptText database) : owner_(owner), database_(std::move(database)) {}
  DbResult<dv::db::EngineKind> engine_kind() override { return owner_.engine_kind(); }
  DbResult<dv::db::QueryResult> run_query(const std::string& sql, const dv::db::OptText&) override {
    return owner_.run_query(sql, database_);
  }
  DbResult<dv::db::ExecResult> execute(const std::string& sql, const dv::db::OptText&) override {
    return owner_.execute(sql, database_);
  }
  DbResult<void> execute_batch(const std::vector<std::string>& statements, const dv::db::OptText&) override {
    return owner_.execute_batch(statements, database_);
  }
  DbResult<std::unique_ptr<dv::schema_live::SchemaSession>> lease(const dv::db::OptText&) override {
    // A lease of a lease comes from the owner too, so it raises the same counter and obeys the
    // same lease_error.
    return owner_.lease(database_);
  }

 private:
  ScriptedSession& owner_;
  dv::db::OptText database_;
};

}  // namespace

DbResult<std::unique_ptr<dv::schema_live::SchemaSession>> ScriptedSession::lease(const dv::db::OptText& database) {
  if (lease_error) return dv::db::db_fail(*lease_error);
  // Counted after the error check, so a refused lease leaves the number as it was.
  ++leases;
  return std::unique_ptr<dv::schema_live::SchemaSession>(std::make_unique<ScriptedLease>(*this, database));
}

std::vector<std::string> ScriptedSession::sent_sql() const {
  std::vector<std::string> out;
  for (const auto& s : sent_) out.push_back(s.sql);
  return out;
}

dv::db::QueryResult result_of(std::vector<std::string> labels, std::vector<dv::db::Row> rows) {
  dv::db::QueryResult r;
  for (auto& l : labels) r.columns.push_back({std::move(l), std::nullopt});
  r.rows = std::move(rows);
  return r;
}

}  // namespace dv::test
