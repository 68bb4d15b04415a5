// The dump_sql command over a table of 1,000,000 rows x 10 columns (or
// ROWS), as the page calls it, timed from outside against mariadb-dump
// --extended-insert of the same table. --postgres reads the same rows from
// the test PostgreSQL's database instead, --sqlite=DB from the SQLite file DB.
//
//   dv_bench_dump [SOURCE] --setup [ROWS]   creates and fills the table
//   dv_bench_dump [SOURCE] FILE             writes the command's reply (the
//                                           script as one JSON string) to FILE
//   dv_bench_dump [SOURCE] --file FILE      the dump tool's road: the core
//                                           writes the script to FILE
//                                           (dump_file_start, dump_file_run)
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "commands/dump/dump_commands.h"
#include "commands/dump/dump_file_commands.h"
#include "core/heap.h"
#include "support/invoke_command.h"
#include "support/wide_table.h"

namespace {

std::unique_ptr<dv::bench::CommandSession> connect_postgres_session() {
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Postgres, "DV_POSTGRES");
  p.database = dv::bench::required_env("DV_POSTGRES_DATABASE");
  p.ssl = dv::profiles::SslConfig{};  // plain, as the MariaDB side
  return dv::bench::connect_session(p);
}

std::unique_ptr<dv::bench::CommandSession> connect_sqlite_session(const std::string& file) {
  dv::profiles::SessionConfig p;
  p.id = "bench";
  p.name = "bench";
  p.db_type = dv::profiles::EngineKind::Sqlite;
  p.database = file;
  return dv::bench::connect_session(p);
}

// The rows of make_wide_table in a SQLite file.
bool make_sqlite_wide_table(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, long rows) {
  auto batch = m.execute_batch(
      h,
      {"DROP TABLE IF EXISTS wide",
       "CREATE TABLE wide (id INTEGER PRIMARY KEY, big INTEGER, ratio REAL, price NUMERIC, name TEXT, note TEXT, "
       "made TEXT, day TEXT, flag BOOLEAN, tag BLOB)",
       "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(rows) +
           ") INSERT INTO wide SELECT n, n * 7919, n / 7.0, n / 100.0, 'name-' || n, 'a note about row ' || n || "
           "' çğış', strftime('%Y-%m-%d %H:%M:%f', '2024-01-02 03:04:05.125', '+' || n || ' seconds'), "
           "date('2024-01-02', '+' || (n % 1000) || ' days'), n % 2, CAST(printf('%08X', n) AS BLOB) FROM s"},
      std::nullopt, true);
  if (!batch) std::fprintf(stderr, "%s\n", batch.error().message().c_str());
  return batch.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  int at = 1;
  const bool postgres = argc > at && std::string(argv[at]) == "--postgres";
  const std::string sqlite = argc > at && std::string(argv[at]).starts_with("--sqlite=") ? argv[at] + 9 : "";
  if (postgres || !sqlite.empty()) ++at;
  if (argc <= at) return 2;
  const bool setup = std::string(argv[at]) == "--setup";
  auto session = postgres          ? connect_postgres_session()
                 : !sqlite.empty() ? connect_sqlite_session(sqlite)
                                   : dv::bench::connect_mariadb_session();
  if (!session) return 1;
  if (setup) {
    const long rows = argc > at + 1 ? std::stol(argv[at + 1]) : 1000000;
    if (!sqlite.empty()) return make_sqlite_wide_table(*session->manager, session->handle, rows) ? 0 : 1;
    if (!postgres) return dv::bench::make_wide_table(*session->manager, session->handle, rows) ? 0 : 1;
    // Statistics, as a table in use has them.
    return dv::bench::make_postgres_wide_table(*session->manager, session->handle, rows) &&
                   session->manager->execute(session->handle, "ANALYZE wide", std::nullopt)
               ? 0
               : 1;
  }
  const std::string database = postgres          ? dv::bench::required_env("DV_POSTGRES_DATABASE")
                               : !sqlite.empty() ? "main"
                                                 : dv::bench::kWideDatabase;
  const nlohmann::ordered_json options = {{"insertBatchSize", 250}};
  if (std::string(argv[at]) == "--file" && argc > at + 1) {
    auto job = dv::bench::invoke(session->app, dv::commands::handle_dump_file_start, "dump_file_start",
                                 {{"path", argv[at + 1]}, {"overwrite", true}});
    if (!job) return 1;
    auto bytes = dv::bench::invoke(session->app, dv::commands::handle_dump_file_run, "dump_file_run",
                                   {{"jobId", nlohmann::ordered_json::parse(*job)},
                                    {"handle", session->handle_json},
                                    {"database", database},
                                    {"tables", {"wide"}},
                                    {"options", options}});
    if (!bytes) return 1;
    std::fprintf(stderr, "file size: %s bytes\n", bytes->c_str());
    return 0;
  }
  auto reply = dv::bench::invoke(session->app, dv::commands::handle_dump_sql, "dump_sql",
                                 {{"handle", session->handle_json},
                                  {"database", database},
                                  {"tables", {"wide"}},
                                  {"options", options}});
  if (!reply) return 1;
  std::ofstream(argv[at], std::ios::binary) << *reply;
  std::fprintf(stderr, "reply size: %zu bytes\n", reply->size());
  return 0;
}
