// A script file replayed through a query tab (query_tab_run, mode "script"),
// as the page sends it, into DATABASE of the test MariaDB, into DATABASE of
// the test PostgreSQL or into the SQLite file PATH; timed from outside
// against the server's client on the same file, the session's connect and
// close included.
//
//   dv_bench_query_script DATABASE|postgres:DATABASE|sqlite:PATH FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "commands/query_tab/query_tab_commands.h"
#include "core/heap.h"
#include "support/invoke_command.h"

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  if (argc != 3) return 2;
  // The file read in one piece before the clock starts: the page holds
  // the text already.
  std::string text;
  {
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    text.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // From the session's connect to its end: the process's own start (its
  // libraries loaded once when the studio starts) is not the script's.
  const auto start = std::chrono::steady_clock::now();
  const std::string target = argv[1];
  const bool sqlite = target.rfind("sqlite:", 0) == 0;
  const bool postgres = target.rfind("postgres:", 0) == 0;
  std::unique_ptr<dv::bench::CommandSession> session;
  if (sqlite) {
    dv::profiles::SessionConfig p;
    p.name = "bench";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = target.substr(7);
    session = dv::bench::connect_session(p);
  } else if (postgres) {
    auto p = dv::bench::server_profile(dv::profiles::EngineKind::Postgres, "DV_POSTGRES");
    p.ssl = dv::profiles::SslConfig{};  // mode disabled: psql reads plain too
    p.database = target.substr(9);
    session = dv::bench::connect_session(p);
  } else {
    session = dv::bench::connect_mariadb_session();
  }
  if (!session) return 1;
  nlohmann::ordered_json args = {{"handle", session->handle_json}, {"tab", "bench"}, {"mode", "script"},
                                 {"maxRows", 1000}};
  args["text"] = std::move(text);
  if (!sqlite && !postgres) args["database"] = target;
  auto reply = dv::bench::invoke(session->app, dv::commands::handle_query_tab_run, "query_tab_run", std::move(args));
  if (!reply) return 1;
  // The tab's close and the session's end, as the page's last calls.
  (void)dv::bench::invoke(session->app, dv::commands::handle_query_tab_close, "query_tab_close",
                          {{"handle", session->handle_json}, {"tab", "bench"}});
  (void)session->manager->disconnect(session->handle);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "in_process_ms=%lld\n", static_cast<long long>(ms));
  const auto parsed = nlohmann::ordered_json::parse(*reply);
  std::fprintf(stderr, "ran %s, failed %s\n", parsed["ran"].dump().c_str(), parsed["failed"].dump().c_str());
  return parsed["failed"].is_null() ? 0 : 1;
}
