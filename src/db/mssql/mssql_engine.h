// The engine module of SQL Server sessions: one TDS connection per session,
// which every operation holds from start to end.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/change_set_writer.h"
#include "db/locked_map.h"
#include "db/mssql/mssql_client.h"
#include "db/traits.h"

namespace dv::db {

// The connection settings of a profile (host, port, database, login, TLS).
DbResult<MssqlSettings> mssql_settings(const dv::profiles::SessionConfig& profile);
// The named-pipe path a profile's host stands for.
std::string mssql_pipe_path(const std::string& host);
// "[name]." with "]" doubled, or nothing for a blank name.
std::string mssql_database_prefix(const std::string& database);
// [db].[dbo].[table], the database part left out when it is blank.
std::string mssql_qualified_table(const std::string& database, const std::string& table);
// The text of a catalogue cell: Text as it is, Int in decimal, else none.
std::optional<std::string> mssql_cell_text(const CellValue& cell);
// One row of the column query, with the table's primary-key column names.
ColumnDef mssql_column_def(const Row& row, const std::vector<std::string>& primary_keys);
// The statement of one page of a table.
std::string mssql_table_page_sql(const TableDataQuery& query);

// A statement's result: the first result set's columns and rows.
struct MssqlRows {
  std::vector<ColumnMeta> columns;
  std::vector<Row> rows;
};

class MssqlEngine final : public DbConnection, public ChangeSetWriter {
 public:
  MssqlEngine() = default;

  DbResult<std::shared_ptr<MssqlClient>> mssql_client_for_session(const std::string& session_id) const;
  std::size_t session_count() const { return clients_.size(); }

  DbResult<ConnectionHandle> connect(const dv::profiles::SessionConfig& profile) override;
  DbResult<void> disconnect(const ConnectionHandle& h) override;
  bool ping(const ConnectionHandle& h) override;

  DbResult<QueryResult> run_query(const ConnectionHandle& h, const std::string& sql,
                                  const OptText& database) override;
  // Rows go from the client's buffers straight into the reply text.
  DbResult<std::string> run_query_json(const ConnectionHandle& h, const std::string& sql,
                                       const OptText& database) override;
  DbResult<ExecResult> execute(const ConnectionHandle& h, const std::string& sql, const OptText& database) override;
  DbResult<std::vector<ExecResult>> execute_batch(const ConnectionHandle& h, const std::vector<std::string>& statements,
                                                  const OptText& database, bool in_transaction) override;
  // A connection of the tab's own; its text goes as plain batches, so a
  // transaction, SET and USE carry from one call to the next.
  DbResult<std::unique_ptr<LeasedConnection>> open_own_connection(const ConnectionHandle& h,
                                                                  const OptText& database) override;

  DbResult<std::vector<DatabaseEntry>> list_databases(const ConnectionHandle& h) override;
  DbResult<std::vector<ObjectEntry>> list_tables(const ConnectionHandle& h, const std::string& database) override;
  DbResult<std::vector<RoutineEntry>> list_routines(const ConnectionHandle& h, const std::string& database) override;
  DbResult<RoutineDefinition> get_routine_def(const ConnectionHandle& h, const std::string& database,
                                              const std::string& routine_type, const std::string& name) override;
  DbResult<std::vector<DiagramEntry>> list_diagrams(const ConnectionHandle& h, const std::string& database) override;
  DbResult<std::vector<UserEntry>> list_users(const ConnectionHandle& h) override;
  DbResult<TableDef> get_table_def(const ConnectionHandle& h, const std::string& database,
                                   const std::string& table) override;
  DbResult<QueryResult> get_table_data(const ConnectionHandle& h, const TableDataQuery& query) override;
  DbResult<std::string> get_table_data_json(const ConnectionHandle& h, const TableDataQuery& query) override;
  DbResult<std::uint64_t> count_table_rows(const ConnectionHandle& h, const std::string& database,
                                           const std::string& table, const OptText& where_clause) override;
  DbResult<std::uint64_t> apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                             const std::string& table,
                                             const std::vector<DataChange>& changes) override;
  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;
  DbResult<std::vector<ObjectEntry>> list_triggers(const ConnectionHandle& h, const std::string& database) override;

 private:
  LockedMap<std::shared_ptr<MssqlClient>> clients_;
};

// A row sink that appends each row of the first result set to ROWS.
RowSink mssql_rows_into(std::vector<Row>& rows);

// Helpers of the operations, each run while the caller holds the client.
DbResult<void> mssql_use_database(MssqlClient& client, const OptText& database);
DbResult<MssqlRows> mssql_run_statement(MssqlClient& client, const std::string& sql,
                                        const std::vector<CellValue>& params);
// A statement without bound values as run_query's reply text, written as
// its rows arrive; the timer starts at START.
DbResult<std::string> mssql_statement_json(MssqlClient& client, const std::string& sql,
                                           std::chrono::steady_clock::time_point start);

}  // namespace dv::db
