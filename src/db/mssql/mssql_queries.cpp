// Free SQL on a SQL Server session: queries, statements and batches.
#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <string_view>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "db/mssql/mssql_cells.h"
#include "db/mssql/mssql_engine.h"
#include "db/records_json.h"

namespace dv::db::mssql {

namespace {

// The server undoes SET and USE made inside sp_executesql when the call
// returns (SET IDENTITY_INSERT would not reach the next INSERT), so a text
// that starts with one goes as a plain batch.
bool sets_session_state(const std::string& sql) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n')) ++i;
  // At the end of the text substr gives an empty view instead of throwing, so an empty or
  // all-blank text matches neither word and the result is false.
  const std::string_view word = std::string_view(sql).substr(i, 3);
  if (!dv::text::ascii_iequals(word, "SET") && !dv::text::ascii_iequals(word, "USE")) return false;
  // Not a longer word such as SETTINGS or USER_NAME.
  const auto next = static_cast<unsigned char>(i + 3 < sql.size() ? sql[i + 3] : ' ');
  // The character after the word decides: "USE[shop]" and "SET NOCOUNT ON" pass, "SETTINGS" fails
  // on its "T". A byte of 0x80 or above belongs to a non-ASCII letter, so it too makes the word
  // longer.
  return !std::isalnum(next) && next != '_' && next != '#' && next != '$' && next < 0x80;
}

// A statement without bound values.
DbResult<TdsResponse> send_unbound(MssqlClient& client, const std::string& sql) {
  return sets_session_state(sql) ? client.batch(sql) : client.statement(sql, {});
}

}  // namespace

// A missing or blank name sends nothing and leaves the session in the database it is in. The
// switch lasts on the connection: a later call that names no database runs in the one chosen here.
// It goes as a batch because a USE inside sp_executesql ends with that call.
DbResult<void> mssql_use_database(MssqlClient& client, const OptText& database) {
  if (!database || dv::text::is_blank(*database)) return {};
  std::string name;
  // A closing bracket is doubled so that it cannot end the quoted name: a]b is sent as [a]]b].
  for (char c : *database) name += c == ']' ? std::string("]]") : std::string(1, c);
  auto r = client.batch("USE [" + name + "]");
  if (!r) return db_fail(r.error());
  return {};
}

// The sink keeps a reference to the vector, which must therefore outlive the request that uses the
// sink. A row is added only once all its cells are read, so a cell that fails leaves no
// half-filled row behind.
RowSink mssql_rows_into(std::vector<Row>& rows) {
  return [&rows](DbProc* proc, int ncols) -> DbResult<void> {
    Row row;
    row.reserve(static_cast<std::size_t>(ncols));
    // Columns are counted from 1 here, as DB-Library does, so ncols itself is the last one.
    for (int c = 1; c <= ncols; ++c) {
      auto v = mssql_cell_value(proc, c);
      if (!v) return db_fail(v.error());
      row.push_back(std::move(*v));
    }
    rows.push_back(std::move(row));
    return {};
  };
}

// The sink fills the rows while the statement runs, and the columns are taken from the response
// afterwards. On failure the rows already read go away with the local result, and the caller gets
// the error alone.
DbResult<MssqlRows> mssql_run_statement(MssqlClient& client, const std::string& sql,
                                        const std::vector<CellValue>& params) {
  MssqlRows out;
  auto r = client.statement(sql, params, mssql_rows_into(out.rows));
  if (!r) return db_fail(r.error());
  out.columns = std::move(r->columns);
  return out;
}

DbResult<QueryResult> MssqlEngine::run_query(const ConnectionHandle& h, const std::string& sql,
                                             const OptText& database) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  // The clock starts once the client is held, so obtaining it is not part of the reported time,
  // but the USE below is.
  const auto start = std::chrono::steady_clock::now();
  if (auto u = mssql_use_database(*client, database); !u) return db_fail(u.error());
  auto r = mssql_run_statement(*client, sql, {});
  if (!r) return db_fail(r.error());
  QueryResult q;
  q.columns = std::move(r->columns);
  q.rows = std::move(r->rows);
  // This is the number of rows returned, so a text that only changes data reports 0 here. execute
  // reports the server's count instead.
  q.affected_rows = q.rows.size();
  q.execution_time_ms = elapsed_ms(start);
  return q;
}

DbResult<std::string> MssqlEngine::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                                  const OptText& database) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  const auto start = std::chrono::steady_clock::now();
  if (auto u = mssql_use_database(*client, database); !u) return db_fail(u.error());
  return mssql_statement_json(*client, sql, start);
}

// Each row is written to the JSON text as it arrives, without a vector of rows in between. The
// caller passes the start time so that work it did before, such as a USE, counts in the reported
// time.
DbResult<std::string> mssql_statement_json(MssqlClient& client, const std::string& sql,
                                           std::chrono::steady_clock::time_point start) {
  std::string out;
  StreamedRows rows(out);
  auto r = client.statement(sql, {}, [&](DbProc* proc, int) -> DbResult<void> {
    // The cell callback returns nothing and so cannot report an error. The first error is kept
    // here, the row's remaining cells are written as empty values without being read, and the
    // error is returned after the row, which fails the whole statement.
    std::optional<DbError> failed;
    rows.row(
        [&] { return mssql_columns(proc); },
        [&](std::size_t i) {
          // The writer counts cells from 0 and the reader from 1, so cell 0 is read as column 1.
          auto v = failed ? DbResult<CellValue>(CellValue()) : mssql_cell_value(proc, static_cast<int>(i) + 1);
          if (!v) {
            failed = v.error();
            v = CellValue();
          }
          write_cell_json(out, *v);
        });
    if (failed) return db_fail(*failed);
    return {};
  });
  if (!r) return db_fail(r.error());
  // Columns are otherwise supplied only through the row callback, which never ran in this case.
  // The answer is built anew from the response's columns.
  if (rows.rows() == 0 && r->has_result_set) {
    // A result set without rows still answers its columns.
    out.clear();
    QueryResult q;
    q.columns = std::move(r->columns);
    q.execution_time_ms = elapsed_ms(start);
    return query_result_to_json(std::move(q));
  }
  rows.finish(elapsed_ms(start), r->counted);
  return out;
}

DbResult<ExecResult> MssqlEngine::execute(const ConnectionHandle& h, const std::string& sql, const OptText& database) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  if (auto u = mssql_use_database(*client, database); !u) return db_fail(u.error());
  auto r = send_unbound(*client, sql);
  if (!r) return db_fail(r.error());
  return ExecResult{r->counted, std::nullopt};
}

// Statements run in order and the first failure ends the run with its error alone, dropping the
// results collected so far. Without a transaction of this call's own, the statements before the
// failure are not undone here.
DbResult<std::vector<ExecResult>> MssqlEngine::execute_batch(const ConnectionHandle& h,
                                                             const std::vector<std::string>& statements,
                                                             const OptText& database, bool in_transaction) {
  auto c = mssql_client_for_session(h.session_id);
  if (!c) return db_fail(c.error());
  HeldClient client(std::move(*c));
  if (auto u = mssql_use_database(*client, database); !u) return db_fail(u.error());
  if (in_transaction) {
    if (auto b = client->statement("BEGIN TRANSACTION", {}); !b) return db_fail(b.error());
  }
  std::vector<ExecResult> out;
  out.reserve(statements.size());
  for (const std::string& sql : statements) {
    auto r = send_unbound(*client, sql);
    if (!r) {
      // The server may already have rolled back by itself, as it does for a deadlock victim, and a
      // bare ROLLBACK would then be an error. The outcome is ignored so that the caller gets the
      // error of the statement that failed.
      if (in_transaction) (void)client->statement("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", {});
      return db_fail(r.error());
    }
    out.push_back({r->counted, std::nullopt});
  }
  if (in_transaction) {
    if (auto e = client->statement("COMMIT TRANSACTION", {}); !e) {
      // A refused commit must not leave the transaction open on the
      // session's one connection.
      (void)client->statement("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", {});
      return db_fail(e.error());
    }
  }
  return out;
}

}  // namespace dv::db::mssql
