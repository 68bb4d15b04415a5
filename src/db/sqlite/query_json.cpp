// run_query's rows as they are stepped: straight into its reply text, so a
// large result is never held as cells and as text at once, or a page at a
// time into a sink.
#include <sqlite3.h>

#include "db/records_json.h"
#include "db/row_pages.h"
#include "db/sqlite/run_text.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db::sqlite {

DbResult<std::string> SqliteEngine::run_query_json(const ConnectionHandle& h, const std::string& sql,
                                                   const OptText&) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  const auto start = std::chrono::steady_clock::now();
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  std::string out;
  StreamedRows rows{out};
  std::uint64_t changed = 0;
  auto done = for_each_counted_statement(
      **lease, sql, changed, [&](Statement& st) { return write_statement_rows(out, rows, st); });
  if (!done) return db_fail(DbError::query(std::move(done).error()));
  rows.finish(elapsed_ms(start), changed);
  return out;
}

// One statement only, and one that SQLite itself says writes nothing: no
// transaction is needed to keep it from writing.
DbResult<bool> SqliteEngine::stream_query_rows(const ConnectionHandle& h, const std::string& sql, const OptText&,
                                               std::size_t page_rows, RowPageSink& sink) {
  auto pool = sqlite_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  std::string_view rest;
  auto st = Statement::prepare(**lease, sql, &rest);
  if (!st) return db_fail(DbError::query(std::move(st).error()));
  if (!*st || !holds_no_statement(**lease, rest)) {
    return db_fail(DbError::query("Yalnızca tek bir ifade yeniden çalıştırılabilir"));
  }
  if (!sqlite3_stmt_readonly(st->raw())) {
    return db_fail(DbError::query("İfade veritabanına yazıyor: sunucuda yeniden çalıştırılamaz"));
  }
  PageFiller pages(sink, page_rows);
  sqlite3_stmt* raw = st->raw();
  const std::vector<TypeName> types = column_type_names(raw);
  // A sink that stops ends the stepping: nothing is read past it.
  while (pages.taking()) {
    auto step = st->step();
    if (!step) return db_fail(DbError::query(std::move(step).error()));
    if (*step == Statement::Step::Done) break;
    QueryResult& page = pages.page();
    if (page.columns.empty()) page.columns = sqlite_column_metas(raw, types);
    Row& row = page.rows.emplace_back();
    row.reserve(page.columns.size());
    for (std::size_t i = 0; i < page.columns.size(); ++i) row.push_back(sqlite_cell_at(raw, types, i));
    pages.row_added();
  }
  pages.finish();
  return true;
}

}  // namespace dv::db::sqlite
