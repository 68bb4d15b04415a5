// run_query straight into its reply text: each row is written as it is
// stepped, so a large result is never held as cells and as text at once.
#include "db/records_json.h"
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

}  // namespace dv::db::sqlite
