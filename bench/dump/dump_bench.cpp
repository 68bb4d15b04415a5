// The dump_sql command over a table of 1,000,000 rows x 10 columns (or
// ROWS), as the page calls it, timed from outside against mariadb-dump
// --extended-insert of the same table. --postgres reads the same rows from
// the test PostgreSQL's database instead.
//
//   dv_bench_dump [--postgres] --setup [ROWS]   creates and fills the table
//   dv_bench_dump [--postgres] FILE             writes the command's reply
//                                               (the script as one JSON
//                                               string) to FILE
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "commands/exchange/exchange_commands.h"
#include "core/heap.h"
#include "support/invoke_command.h"
#include "support/wide_table.h"

namespace {

std::unique_ptr<dv::bench::CommandSession> connect_postgres_session() {
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Postgres, "DV_POSTGRES");
  p.database = dv::bench::required_env("DV_POSTGRES_DATABASE");
  p.ssl = dv::profiles::SslConfig{};  // plain, as the MariaDB side
  auto m = std::make_shared<dv::db::DbManager>();
  auto h = dv::bench::connect_or_say(*m, p);
  if (!h) return nullptr;
  auto handle_json = nlohmann::ordered_json::parse(dv::db::write_connection_handle(*h));
  return std::unique_ptr<dv::bench::CommandSession>(
      new dv::bench::CommandSession{m, *h, std::move(handle_json), dv::bench::BenchApp(m)});
}

}  // namespace

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  int at = 1;
  const bool postgres = argc > at && std::string(argv[at]) == "--postgres";
  if (postgres) ++at;
  if (argc <= at) return 2;
  const bool setup = std::string(argv[at]) == "--setup";
  auto session = postgres ? connect_postgres_session() : dv::bench::connect_mariadb_session();
  if (!session) return 1;
  if (setup) {
    const long rows = argc > at + 1 ? std::stol(argv[at + 1]) : 1000000;
    if (!postgres) return dv::bench::make_wide_table(*session->manager, session->handle, rows) ? 0 : 1;
    // Statistics, as a table in use has them.
    return dv::bench::make_postgres_wide_table(*session->manager, session->handle, rows) &&
                   session->manager->execute(session->handle, "ANALYZE wide", std::nullopt)
               ? 0
               : 1;
  }
  const std::string database = postgres ? dv::bench::required_env("DV_POSTGRES_DATABASE") : dv::bench::kWideDatabase;
  auto reply = dv::bench::invoke(session->app, dv::commands::handle_dump_sql, "dump_sql",
                                 {{"handle", session->handle_json},
                                  {"database", database},
                                  {"tables", {"wide"}},
                                  {"options", nlohmann::ordered_json::object()}});
  if (!reply) return 1;
  std::ofstream(argv[at], std::ios::binary) << *reply;
  std::fprintf(stderr, "reply size: %zu bytes\n", reply->size());
  return 0;
}
