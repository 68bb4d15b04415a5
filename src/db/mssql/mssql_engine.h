// The engine module of SQL Server sessions: one TDS connection per session,
// which every operation holds from start to end.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/locked_map.h"
#include "db/mssql/mssql_client.h"
#include "db/session_overrides.h"
#include "db/traits.h"

namespace dv::db::mssql {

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

class MssqlEngine final : public DbConnection {
 public:
  MssqlEngine() = default;

  DbResult<std::shared_ptr<MssqlClient>> mssql_client_for_session(const std::string& session_id) const;
  std::size_t session_count() const { return clients_.size(); }

  // run_query_json's rows go from the client's buffers straight into the
  // reply text. open_tab_connection: a connection of the tab's own; its
  // text goes as plain batches, so a transaction, SET and USE carry from one
  // call to the next.
  DV_DB_SESSION_OVERRIDES;

  DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h, const std::string& database,
                                                              const std::vector<DataChangeSet>& sets) override;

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

}  // namespace dv::db::mssql
