// One run_query of 200,000 rows x 10 columns through DbManager into the
// reply's JSON text, timed from outside against isql-fb reading the same
// rows (bench/firebird/run.sh).
//
// Connection values come from the environment: DV_FIREBIRD_HOST, _PORT,
// _USER, _PASSWORD as scripts/test-servers writes them, and DV_FB_BENCH_DB,
// the database that run.sh filled.
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

int main() {
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Interbase, "DV_FIREBIRD");
  p.database = dv::bench::required_env("DV_FB_BENCH_DB");
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  return dv::bench::run_query_report(m, *h, "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM BENCH_ROWS", std::nullopt,
                                     200000);
}
