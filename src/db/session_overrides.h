// The operations every module serving sessions overrides: each engine and
// the manager that routes to them. Declared once here so that a change to
// one of them is one edit instead of six; the overrides only some modules
// have (lease_connection, call_procedure, stream_table_rows, the change sets,
// the job batches, the job connections, the values read) stay in
// their own classes. Use inside the class, under public.
#pragma once

#include "db/traits.h"

// Expands to declarations only, so each class that uses it must define every one of these methods.
// The last declaration has no semicolon; the place of use supplies it. Type names are looked up
// where the macro is expanded, so the class has to sit in dv::db or a namespace inside it, or
// otherwise see those names. Because of override, a signature that drifts from the base class in
// db/traits.h stops compiling instead of silently adding a new method. Every line but the last
// must end in a backslash, and a // comment inside would swallow the lines joined after it.
#define DV_DB_SESSION_OVERRIDES                                                                                        \
  DbResult<ConnectionHandle> connect(const dv::profiles::SessionConfig& profile) override;                             \
  DbResult<void> disconnect(const ConnectionHandle& h) override;                                                       \
  bool ping(const ConnectionHandle& h) override;                                                                       \
                                                                                                                       \
  DbResult<QueryResult> run_query(const ConnectionHandle& h, const std::string& sql, const OptText& database)          \
      override;                                                                                                        \
  DbResult<std::string> run_query_json(const ConnectionHandle& h, const std::string& sql,                              \
                                       const OptText& database) override;                                              \
  DbResult<ExecResult> execute(const ConnectionHandle& h, const std::string& sql, const OptText& database)             \
      override;                                                                                                        \
  DbResult<std::vector<ExecResult>> execute_batch(const ConnectionHandle& h,                                           \
                                                  const std::vector<std::string>& statements,                          \
                                                  const OptText& database, bool in_transaction) override;              \
  DbResult<std::unique_ptr<LeasedConnection>> open_tab_connection(const ConnectionHandle& h,                           \
                                                                  const OptText& database) override;                   \
                                                                                                                       \
  DbResult<std::vector<DatabaseEntry>> list_databases(const ConnectionHandle& h) override;                             \
  DbResult<std::vector<ObjectEntry>> list_tables(const ConnectionHandle& h, const std::string& database) override;     \
  DbResult<std::vector<RoutineEntry>> list_routines(const ConnectionHandle& h, const std::string& database)            \
      override;                                                                                                        \
  DbResult<RoutineDefinition> get_routine_def(const ConnectionHandle& h, const std::string& database,                  \
                                              const std::string& routine_type, const std::string& name) override;      \
  DbResult<std::vector<DiagramEntry>> list_diagrams(const ConnectionHandle& h, const std::string& database)            \
      override;                                                                                                        \
  DbResult<std::vector<UserEntry>> list_users(const ConnectionHandle& h) override;                                     \
  DbResult<TableDef> get_table_def(const ConnectionHandle& h, const std::string& database,                             \
                                   const std::string& table) override;                                                 \
  DbResult<std::vector<ObjectEntry>> list_triggers(const ConnectionHandle& h, const std::string& database)             \
      override;                                                                                                        \
                                                                                                                       \
  DbResult<QueryResult> get_table_data(const ConnectionHandle& h, const TableDataQuery& query) override;               \
  DbResult<std::string> get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) override;          \
  DbResult<std::uint64_t> count_table_rows(const ConnectionHandle& h, const std::string& database,                     \
                                           const std::string& table, const OptText& where_clause) override;            \
  DbResult<std::uint64_t> apply_data_changes(const ConnectionHandle& h, const std::string& database,                   \
                                             const std::string& table,                                                 \
                                             const std::vector<DataChange>& changes) override
