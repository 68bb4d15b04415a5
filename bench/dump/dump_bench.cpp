// The dump_sql command over a table of 1,000,000 rows x 10 columns (or
// ROWS), as the page calls it, timed from outside against mariadb-dump
// --extended-insert of the same table.
//
//   dv_bench_dump --setup [ROWS]   creates and fills the table once
//   dv_bench_dump FILE             writes the command's reply (the script
//                                  as one JSON string) to FILE
#include <cstdio>
#include <fstream>
#include <string>

#include "commands/exchange/exchange_commands.h"
#include "core/heap.h"
#include "support/invoke_command.h"
#include "support/wide_table.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dv::heap::configure();  // as the studio does
  const bool setup = std::string(argv[1]) == "--setup";
  auto session = dv::bench::connect_mariadb_session();
  if (!session) return 1;
  if (setup)
    return dv::bench::make_wide_table(*session->manager, session->handle, argc > 2 ? std::stol(argv[2]) : 1000000)
               ? 0
               : 1;
  auto reply = dv::bench::invoke(session->app, dv::commands::handle_dump_sql, "dump_sql",
                                 {{"handle", session->handle_json},
                                  {"database", dv::bench::kWideDatabase},
                                  {"tables", {"wide"}},
                                  {"options", nlohmann::ordered_json::object()}});
  if (!reply) return 1;
  std::ofstream(argv[1], std::ios::binary) << *reply;
  std::fprintf(stderr, "reply size: %zu bytes\n", reply->size());
  return 0;
}
