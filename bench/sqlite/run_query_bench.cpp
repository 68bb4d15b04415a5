// One run_query through DbManager into the reply's JSON text, timed from
// outside against the sqlite3 shell reading the same rows (bench/sqlite/run.sh).
//
//   dv_bench_sqlite_run_query --setup    makes the table mixed in the file
//   dv_bench_sqlite_run_query [TABLE]    wide (default) or mixed
//   dv_bench_sqlite_run_query --floor [TABLE]
//                                        the same rows stepped by SQLite alone,
//                                        each value read by its storage class
//                                        and dropped
//
// The file is DV_SQLITE_BENCH_DB, which run.sh made from fixture.sql.
#include <sqlite3.h>

#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/mixed_table.h"
#include "support/run_query_report.h"

namespace {

long long read_rows(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  auto failed = [&] {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return -1LL;
  };
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return failed();
  const int n = sqlite3_column_count(st);
  long long rows = 0;
  std::size_t seen = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: seen += static_cast<std::size_t>(sqlite3_column_int64(st, i)); break;
        case SQLITE_FLOAT: seen += sqlite3_column_double(st, i) > 0; break;
        case SQLITE_TEXT:
          seen += sqlite3_column_text(st, i)[0];
          seen += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
          break;
        case SQLITE_BLOB:
          seen += sqlite3_column_blob(st, i) != nullptr;
          seen += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
          break;
        default: break;
      }
    }
    ++rows;
  }
  if (rc != SQLITE_DONE) return failed();
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (seen == 0) std::fprintf(stderr, "no values\n");
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  const std::string file = dv::bench::required_env("DV_SQLITE_BENCH_DB");
  if (first == "--floor") {
    const std::string table = argc > 2 ? argv[2] : "wide";
    return dv::bench::floor_report(dv::bench::kMixedRows,
                                   [&] { return read_rows(file, "SELECT * FROM " + table + " ORDER BY id"); });
  }
  dv::profiles::SessionConfig p;
  p.id = "bench";
  p.name = "bench";
  p.db_type = dv::profiles::EngineKind::Sqlite;
  p.database = file;
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  if (first == "--setup") return dv::bench::make_mixed_table(m, *h, dv::profiles::EngineKind::Sqlite) ? 0 : 1;
  const std::string table = argc > 1 ? argv[1] : "wide";
  return dv::bench::run_query_report(m, *h, "SELECT * FROM " + table + " ORDER BY id", std::nullopt,
                                     dv::bench::kMixedRows);
}
