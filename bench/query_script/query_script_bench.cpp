// A script file replayed through a query tab (query_tab_run, mode "script"),
// as the page sends it, into DATABASE of the test MariaDB; timed from
// outside against the mariadb client on the same file.
//
//   dv_bench_query_script DATABASE FILE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/query_tab/query_tab_commands.h"
#include "core/heap.h"
#include "support/invoke_command.h"

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  if (argc != 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto session = dv::bench::connect_mariadb_session();
  if (!session) return 1;
  auto reply = dv::bench::invoke(session->app, dv::commands::handle_query_tab_run, "query_tab_run",
                                 {{"handle", session->handle_json},
                                  {"tab", "bench"},
                                  {"text", text.str()},
                                  {"database", argv[1]},
                                  {"mode", "script"},
                                  {"max_rows", 1000}});
  if (!reply) return 1;
  const auto parsed = nlohmann::ordered_json::parse(*reply);
  std::fprintf(stderr, "ran %s, failed %s\n", parsed["ran"].dump().c_str(), parsed["failed"].dump().c_str());
  return parsed["failed"].is_null() ? 0 : 1;
}
