// One run_query of 200,000 rows x 10 columns through DbManager into the
// reply's JSON text, timed from outside against isql-fb reading the same
// rows (bench/firebird/run.sh).
//
//   dv_bench_firebird_run_query --setup     makes the table mixed
//   dv_bench_firebird_run_query [TABLE]     BENCH_ROWS (default) or mixed
//   dv_bench_firebird_run_query --floor [TABLE]
//                                           the same rows fetched by the wire
//                                           client alone and dropped
//
// Connection values come from the environment: DV_FIREBIRD_HOST, _PORT,
// _USER, _PASSWORD as scripts/test-servers writes them, and DV_FB_BENCH_DB,
// the database that run.sh filled.
#include "firebird_wire/client.h"
#include "firebird_wire/execute.h"
#include "firebird_wire/fetch.h"
#include "firebird_wire/prepare.h"
#include "firebird_wire/transaction.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/mixed_table.h"
#include "support/run_query_report.h"

namespace {

namespace fbw = dv::firebird_wire;

std::string query_of(const std::string& table) {
  if (table == "mixed") return dv::bench::kMixedQuery;
  return "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM BENCH_ROWS";
}

long long read_rows(const dv::profiles::SessionConfig& p, const std::string& sql) {
  auto client = fbw::attach_database(p.host, *p.port, *p.database, p.user, *p.password);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().text().c_str());
    return -1;
  }
  auto failed = [&](const fbw::FirebirdError& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    fbw::detach_on_drop(*client, {}, std::nullopt);
    return -1LL;
  };
  auto t = fbw::start_transaction(*client);
  if (!t) return failed(t.error());
  auto st = fbw::prepare_statement(*client, *t, sql);
  if (!st) return failed(st.error());
  if (auto ran = fbw::execute_statement(*client, *t, *st, {}); !ran) return failed(ran.error());
  long long rows = 0;
  for (;;) {
    auto row = fbw::fetch_row_batch(*client, *t, *st);
    if (!row) return failed(row.error());
    if (!*row) break;
    ++rows;
  }
  (void)fbw::transaction_op(*client, *t, fbw::TransactionEnd::Commit);
  fbw::detach_on_drop(*client, {st->handle}, std::nullopt);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Interbase, "DV_FIREBIRD");
  p.database = dv::bench::required_env("DV_FB_BENCH_DB");
  if (first == "--floor") {
    const std::string sql = query_of(argc > 2 ? argv[2] : "");
    return dv::bench::floor_report(dv::bench::kMixedRows, [&] { return read_rows(p, sql); });
  }
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  if (first == "--setup") return dv::bench::make_mixed_table(m, *h, dv::profiles::EngineKind::Interbase) ? 0 : 1;
  return dv::bench::run_query_report(m, *h, query_of(first), std::nullopt, dv::bench::kMixedRows);
}
