// dump_sql's writer over a table of 1,000,000 rows x 10 columns, timed from
// outside against mariadb-dump --extended-insert of the same table.
//
//   dv_bench_dump --setup    creates and fills the table once
//   dv_bench_dump FILE       writes the dump to FILE, prints its size
#include <cstdio>
#include <fstream>

#include "db/manager/manager.h"
#include "dump/sql_dump.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/no_events.h"
#include "support/run_query_report.h"
#include "support/wide_table.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool setup = std::string(argv[1]) == "--setup";
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  if (setup) return dv::bench::make_wide_table(m, *h) ? 0 : 1;
  dv::exchange::DumpSelection lists;
  lists.tables = {"wide"};
  dv::exchange::PlainScript script;
  dv::bench::NoEvents events;
  auto done = dv::exchange::write_sql_dump(m, *h, dv::bench::kWideDatabase, lists, {}, events, script);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
  }
  std::ofstream(argv[1], std::ios::binary) << script.text();
  std::fprintf(stderr, "dump size: %zu bytes\n", script.text().size());
  return 0;
}
