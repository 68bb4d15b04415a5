// One query of a large table through a query tab (query_tab_run, all rows)
// or through run_query, as the page sends each, on one of the test servers;
// timed from outside against the server's client and against each other.
//
//   dv_bench_query_tab ENGINE DATABASE tab|run_query SQL
//
// ENGINE: mariadb, postgres, firebird (DATABASE its file) or sqlite
// (DATABASE its file). Prints rows, reply bytes and in_process_ms on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/connection/connection_commands.h"
#include "commands/query_tab/query_tab_commands.h"
#include "core/heap.h"
#include "support/invoke_command.h"

namespace {

using dv::profiles::EngineKind;

dv::profiles::SessionConfig profile_of(const std::string& engine, const std::string& database) {
  dv::profiles::SessionConfig p;
  if (engine == "sqlite") {
    p.name = "bench";
    p.db_type = EngineKind::Sqlite;
  } else if (engine == "mariadb") {
    p = dv::bench::server_profile(EngineKind::Mysql, "DV_MARIADB");
  } else if (engine == "postgres") {
    p = dv::bench::server_profile(EngineKind::Postgres, "DV_POSTGRES");
  } else {
    p = dv::bench::server_profile(EngineKind::Interbase, "DV_FIREBIRD");
  }
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the clients read plain too
  p.database = database;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  if (argc != 5) return 2;
  const std::string engine = argv[1];
  const std::string mode = argv[3];
  auto session = dv::bench::connect_session(profile_of(engine, argv[2]));
  if (!session) return 1;
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> reply;
  if (mode == "tab") {
    reply = dv::bench::invoke(session->app, dv::commands::handle_query_tab_run, "query_tab_run",
                              {{"handle", session->handle_json}, {"tab", "bench"}, {"text", argv[4]},
                               {"mode", "script"}, {"maxRows", 0}});
  } else {
    reply = dv::bench::invoke(session->app, dv::commands::handle_run_query, "run_query",
                              {{"handle", session->handle_json}, {"sql", argv[4]}});
  }
  if (!reply) return 1;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const auto at = reply->rfind("\"affected_rows\":");
  const unsigned long long rows = at == std::string::npos ? 0 : std::strtoull(reply->c_str() + at + 16, nullptr, 10);
  std::fprintf(stderr, "rows=%llu reply_bytes=%zu in_process_ms=%lld\n", rows, reply->size(),
               static_cast<long long>(ms));
  return rows > 0 ? 0 : 1;
}
