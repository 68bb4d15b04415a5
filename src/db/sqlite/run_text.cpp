#include "db/sqlite/run_text.h"

#include <sqlite3.h>

namespace dv::db::sqlite {

dv::Expected<void> collect_statement_rows(Statement& st, QueryResult& out) {
  sqlite3_stmt* raw = st.raw();
  return step_rows(st, [&](const std::vector<TypeName>& types) {
    if (out.rows.empty() && out.columns.empty()) out.columns = sqlite_column_metas(raw, types);
    const std::size_t n = out.columns.size();
    Row& row = out.rows.emplace_back();
    row.reserve(n);
    for (std::size_t i = 0; i < n; ++i) row.push_back(sqlite_cell_at(raw, types, i));
  });
}

dv::Expected<void> collect_rows(DatabaseHandle& db, std::string_view sql, QueryResult& out) {
  return for_each_statement(db, sql, [&](Statement& st) { return collect_statement_rows(st, out); });
}

dv::Expected<ExecResult> exec_text(DatabaseHandle& db, std::string_view sql) {
  ExecResult r;
  auto done = for_each_statement(db, sql, [&](Statement& st) -> dv::Expected<void> {
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE,
    // so a DDL statement after one would count it again; only statements
    // that changed something add their count.
    const auto before = sqlite3_total_changes64(db.raw());
    if (auto run = st.run(); !run) return run;
    if (sqlite3_total_changes64(db.raw()) != before) r.affected_rows += db.changes();
    return {};
  });
  if (!done) return dv::unexpected(std::move(done).error());
  const auto id = db.last_insert_rowid();
  r.last_insert_id = id < 0 ? 0 : static_cast<std::uint64_t>(id);
  return r;
}

}  // namespace dv::db::sqlite
