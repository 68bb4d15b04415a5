// One run_query of 200,000 rows x 10 columns from the scripted TDS peer
// through DbManager into the reply's JSON text, timed from outside against
// FreeTDS's tsql reading the same rows from the same peer
// (bench/mssql/run.sh), which sets DV_MSSQL_BENCH_HOST, _PORT, _USER and
// _PASSWORD.
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

int main() {
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mssql, "DV_MSSQL_BENCH");
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  return dv::bench::run_query_report(m, *h, "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM bench_rows", std::nullopt,
                                     200000);
}
