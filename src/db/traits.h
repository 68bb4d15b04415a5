// The engine-neutral operation set: the whole interface an engine module
// implements. DbManager implements it by forwarding to the session's engine
// (db/manager/engines.cpp lists which module serves each kind), so nothing
// above the engines names one. What only some engines can do is a method
// here too, whose default either does it the plain way or refuses in the
// page's words; an engine that can overrides it.
//
// Operations block the calling worker thread until the server answers; the
// command layer runs them as tasks of its worker pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/error.h"
#include "db/records.h"
#include "db/row_values.h"

namespace dv::db {

using OptText = std::optional<std::string>;

class StreamedRows;

// One connection of a session held for a run of statements that must share
// it (session settings, a transaction); it goes back when this ends. The
// base of every held connection: a pool's connection (lease_connection), a
// query tab's connection outside the pool (open_tab_connection) and a long
// job's (open_job_connection, a JobConnection). Held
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
  // Moves the connection into DATABASE where the engine can (MySQL's USE;
  // nothing is sent when it is there already): true. false where a
  // connection stays in the database it was opened in, and the caller opens
  // another.
  virtual DbResult<bool> use_database(const std::string& database) {
    (void)database;
    return false;
  }
  // Whether the server ended the connection (killed it, timed it out, went
  // away, or the route to it broke): known once a statement failed for it.
  // Once it is, in_transaction() answers as the connection stood before.
  // false where the engine cannot tell.
  virtual bool lost() { return false; }
  // The loss in this connection's words when the server has ended it,
  // looked for without a round trip where the engine can (what the server
  // sent unasked, the end of its stream); nothing when it seems to stand or
  // the engine cannot tell. Once found, lost() says so.
  virtual std::optional<DbError> hung_up() { return std::nullopt; }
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
  // run_query_input's result written into ROWS (its head and rows; the
  // caller closes it); answers its affected_rows. Default: the whole
  // result, then its text; engines that write rows as they arrive override
  // it, so that a caller hears of the first rows while the rest are still
  // read (a query tab shows them at once).
  virtual DbResult<std::uint64_t> run_query_text(const std::string& sql, std::string_view input,
                                                 std::size_t max_rows, bool& truncated, StreamedRows& rows);
};

// A connection of a session's own for a long job (a backup, a pack):
// opened as the session's pool opens its connections (same settings, same
// tunnel) but outside the pool, so that the job never takes the page's
// connections, and closed when it ends. As a LeasedConnection: held through
// a unique_ptr, neither copied nor moved itself.
class JobConnection : public LeasedConnection {
 public:
  // The rows of SQL handed to SINK value by value as the server sends them,
  // none held. A sink that stops leaves the connection unusable.
  virtual DbResult<void> stream_rows(const std::string& sql, RowValueSink& sink) = 0;
};

// One table's changes in a write of several tables; the caller keeps them.
struct DataChangeSet {
  std::string table;
  std::span<const DataChange> changes;
};

// Told of each batch of a job once it is committed, in the batches' order,
// on the writing thread: the rows it wrote.
using BatchCommitted = std::function<void(std::uint64_t written)>;

// What an engine learnt of a table at a job's first batch, kept by the job
// for its later batches only: the next job asks again, since the table may
// have changed in between. Each engine keeps its own kind of note.
class BatchNotes {
 public:
  virtual ~BatchNotes() = default;
  // Waits for a batch whose commit is still under way and tells COMMITTED
  // of it; a failure is that batch's, and nothing after it was kept.
  virtual DbResult<void> settle(const BatchCommitted& committed) {
    (void)committed;
    return {};
  }

  // Set by an engine that knows it when a batch fails by one of its rows:
  // that change's position in the batch.
  std::optional<std::size_t> refused_change;
};

// The engine's own kind of notes in NOTES, made at the job's first batch.
// The job drops its notes when its session's engine changes, so the cast
// finds the engine's own; a foreign one is replaced, never misread.
template <class Notes>
Notes& job_notes(std::unique_ptr<BatchNotes>& notes) {
  if (auto* mine = dynamic_cast<Notes*>(notes.get())) return *mine;
  auto made = std::make_unique<Notes>();
  Notes& mine = *made;
  notes = std::move(made);
  return mine;
}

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
  virtual DbResult<std::unique_ptr<LeasedConnection>> open_tab_connection(const ConnectionHandle& h,
                                                                          const OptText& database);
  // A connection for a long job, held in DATABASE (blank: the profile's);
  // MULTI_STATEMENTS: execute takes several statements in one text (a
  // restore's pieces). Default: refused, as the engine opens none so.
  //
  //   auto conn = manager.open_job_connection(handle, database);
  //   if (!conn) return dv::unexpected(conn.error().message());
  //   (void)(*conn)->execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
  //   auto streamed = (*conn)->stream_rows("SELECT ...", sink);  // sink: a RowValueSink
  //   // the connection closes when *conn (a unique_ptr) goes
  virtual DbResult<std::unique_ptr<JobConnection>> open_job_connection(const ConnectionHandle& h,
                                                                       const OptText& database,
                                                                       bool multi_statements = false);
  // SQL run in DATABASE as run_query runs it, its rows handed to SINK value
  // by value (integers exact) for callers that turn each row into text of
  // their own and keep none. A sink that stops ends the read. Default: the
  // result read whole, then handed over cell by cell; engines that hand
  // rows over as the server sends them override it.
  virtual DbResult<void> run_query_values(const ConnectionHandle& h, const std::string& sql, const OptText& database,
                                          RowValueSink& sink);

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
  // Whether stream_query_rows reads here (a query grid offers its whole
  // result for export only then).
  virtual bool streams_query_rows() const { return false; }
  // The user's one statement SQL run again in DATABASE for its whole
  // result, in a read-only transaction where the engine has one, so that
  // the server refuses what it would write; its rows reach SINK in pages of
  // PAGE_ROWS as they arrive, none held beyond a page, an empty result
  // handing over one empty page. false: the engine reads no query so.
  virtual DbResult<bool> stream_query_rows(const ConnectionHandle&, const std::string&, const OptText&, std::size_t,
                                           RowPageSink&) {
    return false;
  }
  virtual DbResult<std::uint64_t> apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                     const std::string& table,
                                                     const std::vector<DataChange>& changes) = 0;
  virtual DbResult<std::vector<ObjectEntry>> list_triggers(const ConnectionHandle& h,
                                                           const std::string& database) = 0;
  // Several tables' changes written in one transaction (what find and
  // replace writes): every set's changes, set after set, each set's count,
  // or the first refusal with nothing kept (where the server can undo it: a
  // MySQL text names the rows its MyISAM, Aria or MEMORY tables kept). A
  // keyed change matching more than one row is refused. Default: refused,
  // as the engine cannot write so.
  virtual DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h,
                                                                      const std::string& database,
                                                                      const std::vector<DataChangeSet>& sets);
  // One batch of a long job (an import, a sync) into one table, written as
  // apply_data_changes writes it, in one transaction. NOTES starts empty at
  // the job's first batch; an engine whose batches gain from what it learnt
  // at the earlier ones fills it. An engine may still be writing or
  // committing the batch when this returns, while the job brings the next:
  // COMMITTED hears of it, or its failure is met, at a later call or at
  // NOTES' settle. A failure is that of the first batch not committed, and
  // nothing of a batch after it is kept. Default: apply_data_changes, then
  // COMMITTED told at once.
  virtual DbResult<void> apply_job_batch(const ConnectionHandle& h, const std::string& database,
                                         const std::string& table, const std::vector<DataChange>& changes,
                                         std::unique_ptr<BatchNotes>& notes, const BatchCommitted& committed);
};

// The refusal of call_procedure on every engine but MySQL/MariaDB.
DbError procedure_call_unsupported();

// apply_data_changes of an engine that writes change sets: its one-table
// case.
DbResult<std::uint64_t> apply_one_change_set(DbConnection& engine, const ConnectionHandle& h,
                                             const std::string& database, const std::string& table,
                                             const std::vector<DataChange>& changes);

}  // namespace dv::db
