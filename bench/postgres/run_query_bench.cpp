// One run_query of 200,000 rows x 10 mixed columns through DbManager into
// the reply's JSON text, timed from outside against psql -At reading the
// same rows (bench/postgres/run.sh).
//
// Connection values come from the environment: DV_POSTGRES_HOST, _PORT,
// _USER, _PASSWORD as scripts/test-servers writes them, and DV_PG_BENCH_DB,
// the database that run.sh filled.
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

int main() {
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Postgres, "DV_POSTGRES");
  p.database = dv::bench::required_env("DV_PG_BENCH_DB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: psql reads plain too
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  return dv::bench::run_query_report(m, *h, "SELECT id, big, ratio, price, name, note, made, day, flag, tag FROM wide",
                                     std::nullopt, 200000);
}
