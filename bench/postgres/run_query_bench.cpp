// One run_query of 200,000 rows x 10 columns through DbManager into the
// reply's JSON text, timed from outside against psql -At reading the same
// rows (bench/postgres/run.sh).
//
//   dv_bench_postgres_run_query --setup     makes the table mixed
//   dv_bench_postgres_run_query [TABLE]     wide (default) or mixed
//   dv_bench_postgres_run_query --floor=whole|single [TABLE]
//                                           the same rows read by libpq alone
//                                           and dropped: whole, as psql reads
//                                           them, or a row at a time as
//                                           run_query does
//
// Connection values come from the environment: DV_POSTGRES_HOST, _PORT,
// _USER, _PASSWORD as scripts/test-servers writes them, and DV_PG_BENCH_DB,
// the database that run.sh filled.
#include <libpq-fe.h>

#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/mixed_table.h"
#include "support/run_query_report.h"

namespace {

std::string query_of(const std::string& table) {
  if (table == "wide") return "SELECT id, big, ratio, price, name, note, made, day, flag, tag FROM wide";
  return dv::bench::kMixedQuery;
}

long long read_rows(const dv::profiles::SessionConfig& p, const std::string& sql, bool single) {
  const std::string port = std::to_string(*p.port);
  const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
  const char* values[] = {p.host.c_str(), port.c_str(), p.user.c_str(), p.password->c_str(), p.database->c_str(),
                          "disable", nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  auto failed = [&] {
    std::fprintf(stderr, "%s\n", PQerrorMessage(c));
    PQfinish(c);
    return -1LL;
  };
  if (PQstatus(c) != CONNECTION_OK) return failed();
  long long rows = 0;
  if (!PQsendQueryParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) return failed();
  if (single) PQsetSingleRowMode(c);
  bool ok = true;
  while (PGresult* r = PQgetResult(c)) {
    const auto status = PQresultStatus(r);
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) rows += PQntuples(r);
    else ok = false;
    PQclear(r);
  }
  if (!ok) return failed();
  PQfinish(c);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Postgres, "DV_POSTGRES");
  p.database = dv::bench::required_env("DV_PG_BENCH_DB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: psql reads plain too
  if (first.starts_with("--floor=")) {
    const std::string sql = query_of(argc > 2 ? argv[2] : "wide");
    return dv::bench::floor_report(dv::bench::kMixedRows, [&] { return read_rows(p, sql, first == "--floor=single"); });
  }
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  if (first == "--setup") return dv::bench::make_mixed_table(m, *h, dv::profiles::EngineKind::Postgres) ? 0 : 1;
  return dv::bench::run_query_report(m, *h, query_of(argc > 1 ? argv[1] : "wide"), std::nullopt, 200000);
}
