// Stands in for an engine module that this build does not have yet: every
// operation answers a clear error and ping answers false.
#pragma once

#include "db/profile_types.h"
#include "db/traits.h"

namespace dv::db {

// Lets code that works through DbConnection hold an object for an engine kind that has no module.
// It keeps no state but the kind and contacts no server. The handle and other arguments are
// ignored, so the answers are the same whatever is passed. Two operations do not refuse:
// disconnect succeeds and list_diagrams gives an empty list.
class UnbuiltEngine : public DbConnection {
 public:
  // The kind serves only to name the engine in the refusal text; it does not alter which
  // operations fail.
  explicit UnbuiltEngine(EngineKind kind) : kind_(kind) {}

  // Since connecting is refused, no ConnectionHandle ever originates from this class.
  DbResult<ConnectionHandle> connect(const dv::profiles::SessionConfig&) override { return db_fail(refusal()); }
  // Succeeds because there is nothing to close, so cleanup code that disconnects regardless does
  // not meet an error.
  DbResult<void> disconnect(const ConnectionHandle&) override { return {}; }
  bool ping(const ConnectionHandle&) override { return false; }
  DbResult<QueryResult> run_query(const ConnectionHandle&, const std::string&, const OptText&) override {
    return db_fail(refusal());
  }
  DbResult<ExecResult> execute(const ConnectionHandle&, const std::string&, const OptText&) override {
    return db_fail(refusal());
  }
  DbResult<std::vector<DatabaseEntry>> list_databases(const ConnectionHandle&) override { return db_fail(refusal()); }
  DbResult<std::vector<ObjectEntry>> list_tables(const ConnectionHandle&, const std::string&) override {
    return db_fail(refusal());
  }
  DbResult<std::vector<RoutineEntry>> list_routines(const ConnectionHandle&, const std::string&) override {
    return db_fail(refusal());
  }
  DbResult<RoutineDefinition> get_routine_def(const ConnectionHandle&, const std::string&, const std::string&,
                                              const std::string&) override {
    return db_fail(refusal());
  }
  DbResult<std::vector<DiagramEntry>> list_diagrams(const ConnectionHandle&, const std::string&) override {
    // An empty list rather than a refusal, the same answer MssqlEngine gives for diagrams.
    return std::vector<DiagramEntry>{};
  }
  DbResult<std::vector<UserEntry>> list_users(const ConnectionHandle&) override { return db_fail(refusal()); }
  DbResult<TableDef> get_table_def(const ConnectionHandle&, const std::string&, const std::string&) override {
    return db_fail(refusal());
  }
  DbResult<QueryResult> get_table_data(const ConnectionHandle&, const TableDataQuery&) override {
    return db_fail(refusal());
  }
  DbResult<std::uint64_t> count_table_rows(const ConnectionHandle&, const std::string&, const std::string&,
                                           const OptText&) override {
    return db_fail(refusal());
  }
  DbResult<std::uint64_t> apply_data_changes(const ConnectionHandle&, const std::string&, const std::string&,
                                             const std::vector<DataChange>&) override {
    return db_fail(refusal());
  }
  DbResult<std::vector<ObjectEntry>> list_triggers(const ConnectionHandle&, const std::string&) override {
    return db_fail(refusal());
  }

 private:
  // Built anew on each call from the kind's display name, so the refusing methods share one
  // wording and differ in nothing the caller could tell apart.
  DbError refusal() const {
    return DbError::driver(std::string(engine_kind_name(kind_)) + " motoru bu derlemede bulunmuyor");
  }
  EngineKind kind_;
};

}  // namespace dv::db
