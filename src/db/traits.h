// The engine-neutral operation set. Every engine module implements it and
// DbManager implements it by forwarding to the session's engine
// (db/manager/engines.cpp lists which module serves each kind).
//
// Operations block the calling worker thread until the server answers; the
// command layer runs them as tasks of its worker pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/error.h"
#include "db/records.h"

namespace dv::db {

using OptText = std::optional<std::string>;

// One connection of a session held for a run of statements that must share
// it (session settings, a transaction); it goes back when this ends. Held
// through a unique_ptr, which moves the lease; the object itself is neither
// copied nor moved, as a copy would give one connection two holders.
class LeasedConnection {
 public:
  LeasedConnection() = default;
  LeasedConnection(const LeasedConnection&) = delete;
  LeasedConnection& operator=(const LeasedConnection&) = delete;
  LeasedConnection(LeasedConnection&&) = delete;
  LeasedConnection& operator=(LeasedConnection&&) = delete;
  virtual ~LeasedConnection() = default;
  virtual DbResult<QueryResult> run_query(const std::string& sql) = 0;
  virtual DbResult<ExecResult> execute(const std::string& sql) = 0;
  // Asks the server to end the statement running on this connection now.
  // Called from another thread while run_query or execute blocks here;
  // false where the engine cannot reach a running statement.
  virtual bool cancel() { return false; }
  // Whether the last statement left a transaction open; nullopt where the
  // engine cannot tell.
  virtual std::optional<bool> in_transaction() { return std::nullopt; }
  // The database the connection is in now (a script's USE moves it);
  // nullopt where the engine has no such notion or cannot tell.
  virtual std::optional<std::string> current_database() { return std::nullopt; }
  // Whether a backslash inside '...' escapes the next character under the
  // session's settings now (MySQL's sql_mode, PostgreSQL's
  // standard_conforming_strings).
  virtual bool backslash_escapes() { return false; }
  // run_query keeping at most MAX_ROWS rows of the result (0: all);
  // TRUNCATED tells whether it had more. Default: run_query, then the rest
  // dropped; engines that read rows as they come override it, so that the
  // rest is never held.
  virtual DbResult<QueryResult> run_query_capped(const std::string& sql, std::size_t max_rows, bool& truncated) {
    auto r = run_query(sql);
    truncated = r && max_rows > 0 && r->rows.size() > max_rows;
    if (truncated) r->rows.resize(max_rows);
    return r;
  }
  // run_query_capped of a statement that reads rows from the client
  // (PostgreSQL's COPY ... FROM STDIN), INPUT being those rows as the script
  // holds them. Default: the input is not sent.
  virtual DbResult<QueryResult> run_query_input(const std::string& sql, std::string_view input, std::size_t max_rows,
                                                bool& truncated) {
    (void)input;
    return run_query_capped(sql, max_rows, truncated);
  }
};

// Takes a table's rows a page at a time while one read goes on.
class RowPageSink {
 public:
  virtual ~RowPageSink() = default;
  // PAGE holds the next rows and the result's columns; its rows may be
  // moved from. false stops taking rows: the read then ends without
  // handing over more.
  virtual bool page(QueryResult& page) = 0;
};

class DbConnection {
 public:
  virtual ~DbConnection() = default;

  // The session itself.
  virtual DbResult<ConnectionHandle> connect(const dv::profiles::SessionConfig& profile) = 0;
  virtual DbResult<void> disconnect(const ConnectionHandle& h) = 0;
  virtual bool ping(const ConnectionHandle& h) = 0;

  // The user's own SQL.
  virtual DbResult<QueryResult> run_query(const ConnectionHandle& h, const std::string& sql,
                                          const OptText& database) = 0;
  virtual DbResult<ExecResult> execute(const ConnectionHandle& h, const std::string& sql,
                                       const OptText& database) = 0;
  // run_query's result as its reply text. Default: the whole result, then
  // its text; engines that can write rows as they fetch them override it.
  virtual DbResult<std::string> run_query_json(const ConnectionHandle& h, const std::string& sql,
                                               const OptText& database);
  // Default: execute each statement in order, stopping at the first failure.
  // Engines with a transaction-aware batch override it.
  virtual DbResult<std::vector<ExecResult>> execute_batch(const ConnectionHandle& h,
                                                          const std::vector<std::string>& statements,
                                                          const OptText& database, bool in_transaction);
  // A connection held in DATABASE. Default: this engine's run_query and
  // execute, for engines whose session is one connection.
  virtual DbResult<std::unique_ptr<LeasedConnection>> lease_connection(const ConnectionHandle& h,
                                                                       const OptText& database);
  // A connection of the session's own outside its pool, for a query tab that
  // keeps it for its life: its transaction, USE, SET and temporary tables
  // carry from one call to the next, and none of it reaches the pool.
  // Default: lease_connection, for engines whose session is one connection.
  virtual DbResult<std::unique_ptr<LeasedConnection>> open_own_connection(const ConnectionHandle& h,
                                                                          const OptText& database);

  // The catalogue.
  virtual DbResult<std::vector<DatabaseEntry>> list_databases(const ConnectionHandle& h) = 0;
  virtual DbResult<std::vector<ObjectEntry>> list_tables(const ConnectionHandle& h, const std::string& database) = 0;
  virtual DbResult<std::vector<RoutineEntry>> list_routines(const ConnectionHandle& h,
                                                            const std::string& database) = 0;
  virtual DbResult<RoutineDefinition> get_routine_def(const ConnectionHandle& h, const std::string& database,
                                                      const std::string& routine_type,
                                                      const std::string& name) = 0;

  // MySQL and MariaDB only; the others keep this refusal.
  virtual DbResult<ProcedureCallResult> call_procedure(const ConnectionHandle& h, const std::string& database,
                                                       const std::string& name,
                                                       const std::vector<CellValue>& parameters,
                                                       const std::vector<std::string>& parameter_modes,
                                                       bool rollback_after);

  // Diagrams and accounts.
  virtual DbResult<std::vector<DiagramEntry>> list_diagrams(const ConnectionHandle& h,
                                                            const std::string& database) = 0;
  virtual DbResult<std::vector<UserEntry>> list_users(const ConnectionHandle& h) = 0;

  // Tables and their data.
  virtual DbResult<TableDef> get_table_def(const ConnectionHandle& h, const std::string& database,
                                           const std::string& table) = 0;
  virtual DbResult<QueryResult> get_table_data(const ConnectionHandle& h, const TableDataQuery& query) = 0;
  // get_table_data's page as its reply text. Default: the page, then its
  // text; engines that can write rows as they fetch them override it.
  virtual DbResult<std::string> get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query);
  virtual DbResult<std::uint64_t> count_table_rows(const ConnectionHandle& h, const std::string& database,
                                                   const std::string& table, const OptText& where_clause) = 0;
  // The rows of get_table_data without the paging: one statement whose
  // rows reach SINK in pages of QUERY.limit rows as they arrive (offset
  // unused), none held beyond a page; an empty table hands over one empty
  // page. false: the engine reads no table so, and the caller pages.
  virtual DbResult<bool> stream_table_rows(const ConnectionHandle&, const TableDataQuery&, RowPageSink&) {
    return false;
  }
  virtual DbResult<std::uint64_t> apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                     const std::string& table,
                                                     const std::vector<DataChange>& changes) = 0;
  virtual DbResult<std::vector<ObjectEntry>> list_triggers(const ConnectionHandle& h,
                                                           const std::string& database) = 0;
};

// The refusal of call_procedure on every engine but MySQL/MariaDB.
DbError procedure_call_unsupported();

}  // namespace dv::db
