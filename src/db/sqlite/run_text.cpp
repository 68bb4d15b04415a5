/*
 * Runs the statements of an SQL text in order and turns their rows and change counts into results.
 * Counting wraps each statement's visit, and the visitor decides what becomes of the rows: cells
 * in a QueryResult, JSON text, or nothing. One result can span several statements, so its columns
 * are settled by the first row that reaches it. The first error ends the text, and what earlier
 * statements did is not undone here.
 */
#include "db/sqlite/run_text.h"

#include <sqlite3.h>

namespace dv::db::sqlite {

dv::Expected<void> collect_statement_rows(Statement& st, QueryResult& out) {
  sqlite3_stmt* raw = st.raw();
  return step_rows(st, [&](const std::vector<TypeName>& types) {
    // Columns are set only when a row arrives, so a SELECT without rows leaves them empty for a
    // later statement to fill.
    if (out.rows.empty() && out.columns.empty()) out.columns = sqlite_column_metas(raw, types);
    // The width comes from the result, not from this statement: after a two-column SELECT, a
    // three-column one loses its third cell and a one-column one gets a null second cell.
    const std::size_t n = out.columns.size();
    Row& row = out.rows.emplace_back();
    row.reserve(n);
    for (std::size_t i = 0; i < n; ++i) row.push_back(sqlite_cell_at(raw, types, i));
  });
}

dv::Expected<void> write_statement_rows(std::string& out, StreamedRows& rows, Statement& st) {
  std::uint64_t seen = 0;
  bool truncated = false;
  return write_statement_rows(out, rows, st, 0, seen, truncated);
}

dv::Expected<void> write_statement_rows(std::string& out, StreamedRows& rows, Statement& st, std::size_t max_rows,
                                        std::uint64_t& seen, bool& truncated) {
  sqlite3_stmt* raw = st.raw();
  return step_rows(st, [&](const std::vector<TypeName>& types) {
    ++seen;
    // The limit counts rows written by earlier statements too. With max_rows 2 and three rows in
    // all, two are written, seen grows by 3 and truncated becomes true.
    if (max_rows > 0 && rows.rows() >= max_rows) {
      truncated = true;
      return;
    }
    rows.row([&] { return sqlite_column_metas(raw, types); },
             // The engine's one conversion, written straight from SQLite's value.
             [&](std::size_t i) { write_sqlite_cell_json(raw, types, i, out); });
  });
}

dv::Expected<void> for_each_counted_statement(DatabaseHandle& db, std::string_view sql, std::uint64_t& changed,
                                              const std::function<dv::Expected<void>(Statement&)>& visit) {
  return for_each_statement(db, sql, [&](Statement& st) -> dv::Expected<void> {
    // The total also grows for rows changed by triggers, while changes() counts only those the
    // statement changed directly; the total therefore serves as a test and is not itself added.
    const auto before = sqlite3_total_changes64(db.raw());
    if (auto run = visit(st); !run) return run;
    if (sqlite3_total_changes64(db.raw()) != before) changed += db.changes();
    return {};
  });
}

dv::Expected<void> collect_rows(DatabaseHandle& db, std::string_view sql, QueryResult& out) {
  std::uint64_t changed = 0;
  auto done = for_each_counted_statement(db, sql, changed, [&](Statement& st) { return collect_statement_rows(st, out); });
  if (!done) return done;
  // Once a row has come back, the row count wins: an INSERT of 2 rows followed by a SELECT of 5
  // answers 5.
  out.affected_rows = out.columns.empty() ? changed : out.rows.size();
  return {};
}

dv::Expected<ExecResult> exec_text(DatabaseHandle& db, std::string_view sql) {
  ExecResult r;
  auto done = for_each_counted_statement(db, sql, r.affected_rows, [](Statement& st) { return st.run(); });
  if (!done) return dv::unexpected(std::move(done).error());
  // The id belongs to the connection, so a text that inserts nothing reports the id of an earlier
  // insert on it.
  const auto id = db.last_insert_rowid();
  r.last_insert_id = id < 0 ? 0 : static_cast<std::uint64_t>(id);
  return r;
}

}  // namespace dv::db::sqlite
