// One run_query of a large table through DbManager into the reply's JSON
// text, timed from outside against the mariadb client reading the same rows.
//
//   dv_bench_mysql_run_query --setup    creates and fills the tables once
//   dv_bench_mysql_run_query [TABLE]    runs the query of TABLE (wide, or
//                                       mixed: ints, decimals, texts of 20 to
//                                       40 characters, dates, a text a third
//                                       NULL), prints its figures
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
         "'2024-01-02' + INTERVAL (seq % 1000) DAY, seq % 2, UNHEX(LPAD(HEX(seq), 8, '0')) FROM seq_1_to_" + rows,
         "DROP TABLE IF EXISTS mixed",
         "CREATE TABLE mixed (id INT PRIMARY KEY, qty INT, stock INT, price DECIMAL(12,2), rate DECIMAL(10,4), "
         "name VARCHAR(40), city VARCHAR(40), born DATE, joined DATE, note TEXT)",
         "INSERT INTO mixed SELECT seq, seq % 1000, seq * 3, seq / 100, seq / 7, "
         "CONCAT('müşteri numarası ', LPAD(seq, 6, '0'), REPEAT('a', seq % 18)), "
         "CONCAT('İstanbul Kadıköy ', seq % 97, REPEAT('ş', 2 + seq % 20)), '1960-01-01' + INTERVAL (seq % 15000) DAY, "
         "'2020-01-01' + INTERVAL (seq % 2000) DAY, "
         "IF(seq % 3 = 0, NULL, CONCAT('bir not: satır ', seq, ' için açıklama')) FROM seq_1_to_" + rows},
        std::nullopt, false);
    if (!batch) {
      std::fprintf(stderr, "%s\n", batch.error().message().c_str());
      return 1;
    }
    return 0;
  }
  const std::string table = argc > 1 ? argv[1] : "wide";
  return dv::bench::run_query_report(m, *h, "SELECT * FROM " + table + " ORDER BY id", std::string(kDatabase), kRows);
}
