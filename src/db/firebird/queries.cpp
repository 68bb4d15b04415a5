// The user's own SQL: run_query (as cells or straight into its reply text),
// execute, execute_batch, and the one database of a session.
#include <chrono>

#include "core/text/blank.h"
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/records_json.h"

namespace dv::db::firebird {

// The clock starts before with_session, so the time reported also covers the session look-up and
// any wait for the client, not just the statement.
DbResult<QueryResult> FirebirdEngine::run_query(const ConnectionHandle& h, const std::string& sql, const OptText&) {
  const auto start = Clock::now();
  auto rows = with_session(h.session_id, [&](FirebirdClient& c) { return run_rows(c, sql); });
  if (!rows) return db_fail(std::move(rows).error());
  return query_result_of(std::move(*rows), start);
}

DbResult<std::string> FirebirdEngine::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                                     const OptText&) {
  const auto start = Clock::now();
  std::string out;
  std::string scratch;
  // streamed writes into out, and the cell writer below appends to that same string, so the order
  // of the calls is the order of the text. scratch is one buffer shared by all the cells.
  StreamedRows streamed{out};
  auto done = with_session(h.session_id, [&](FirebirdClient& c) {
    return for_each_row(c, sql, {}, [&](fbw::FbRow& row) {
      streamed.row([&] { return column_metas(row); },
                   [&](std::size_t i) { write_cell_json(row[i], out, scratch); });
    });
  });
  // A read that fails halfway leaves unfinished text in out; it is dropped here and the caller
  // gets only the error.
  if (!done) return db_fail(std::move(done).error());
  // The changed count is known only once the last row has been read, so the time and the count are
  // written at the end.
  streamed.finish(elapsed_ms(start), *done);
  return out;
}

DbResult<ExecResult> FirebirdEngine::execute(const ConnectionHandle& h, const std::string& sql, const OptText&) {
  return with_session(h.session_id, [&](FirebirdClient& c) -> DbResult<ExecResult> {
    auto n = c.execute(sql);
    if (!n) return db_fail(query_error(n.error()));
    return ExecResult{*n, std::nullopt};
  });
}

DbResult<std::vector<ExecResult>> FirebirdEngine::execute_batch(const ConnectionHandle& h,
                                                                const std::vector<std::string>& statements,
                                                                const OptText& database, bool in_transaction) {
  // Without a transaction the base class's batch takes over; everything below is all or nothing.
  if (!in_transaction) return DbConnection::execute_batch(h, statements, database, false);
  return with_session(h.session_id, [&](FirebirdClient& client) {
    return in_one_transaction(client, [&](FirebirdClient& c) -> DbResult<std::vector<ExecResult>> {
      std::vector<ExecResult> out;
      out.reserve(statements.size());
      for (const auto& sql : statements) {
        auto n = c.execute(sql);
        // Returning the error makes in_one_transaction roll back. If the second of three
        // statements fails, the third never runs and the first one's result is not reported.
        if (!n) return db_fail(query_error(n.error()));
        out.push_back(ExecResult{*n, std::nullopt});
      }
      return out;
    });
  });
}

// An attachment serves one database, so the list has exactly one entry, named by what the server
// reports for this attachment.
DbResult<std::vector<DatabaseEntry>> FirebirdEngine::list_databases(const ConnectionHandle& h) {
  auto rows = with_session(h.session_id, [](FirebirdClient& c) {
    return run_rows(c, "SELECT RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') FROM RDB$DATABASE");
  });
  if (!rows) return db_fail(std::move(rows).error());
  DatabaseEntry entry{"Firebird", std::nullopt};
  if (!rows->rows.empty()) {
    // A missing row, a NULL or a blank name keeps the "Firebird" placeholder, so the entry is
    // never nameless.
    if (auto name = first_cell_text(rows->rows.front()); name && !text::is_blank(*name)) entry.name = *name;
  }
  return std::vector<DatabaseEntry>{std::move(entry)};
}

// Succeeds with an empty list without looking at the session.
DbResult<std::vector<DiagramEntry>> FirebirdEngine::list_diagrams(const ConnectionHandle&, const std::string&) {
  return std::vector<DiagramEntry>{};
}

}  // namespace dv::db::firebird
