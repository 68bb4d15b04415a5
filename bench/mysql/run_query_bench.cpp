// One run_query of a large table through DbManager into the reply's JSON
// text, timed from outside against the mariadb client reading the same rows.
//
//   dv_bench_mysql_run_query --setup    creates and fills the table once
//   dv_bench_mysql_run_query            runs the query, prints its figures
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

namespace {

constexpr const char* kDatabase = "dv_bench";
constexpr std::size_t kRows = 200000;

}  // namespace

int main(int argc, char** argv) {
  const bool setup = argc > 1 && std::string(argv[1]) == "--setup";
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the client below reads plain too
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  if (setup) {
    const std::string rows = std::to_string(kRows);
    auto batch = m.execute_batch(
        *h,
        {std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase + " CHARACTER SET utf8mb4",
         std::string("USE ") + kDatabase, "DROP TABLE IF EXISTS wide",
         "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, price DECIMAL(12,2), "
         "name VARCHAR(40), note TEXT, made DATETIME(3), day DATE, flag TINYINT(1), tag VARBINARY(16))",
         "INSERT INTO wide SELECT seq, seq * 7919, seq / 7.0, seq / 100, CONCAT('name-', seq), "
         "CONCAT('a note about row ', seq, ' çğış'), '2024-01-02 03:04:05.125' + INTERVAL seq SECOND, "
         "'2024-01-02' + INTERVAL (seq % 1000) DAY, seq % 2, UNHEX(LPAD(HEX(seq), 8, '0')) FROM seq_1_to_" + rows},
        std::nullopt, false);
    if (!batch) {
      std::fprintf(stderr, "%s\n", batch.error().message().c_str());
      return 1;
    }
    return 0;
  }
  return dv::bench::run_query_report(m, *h, "SELECT * FROM wide ORDER BY id", std::string(kDatabase), kRows);
}
