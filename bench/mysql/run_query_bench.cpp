// One run_query of a large table through DbManager into the reply's JSON
// text, timed from outside against the mariadb client reading the same rows.
//
//   dv_bench_mysql_run_query --setup    creates and fills the table once
//   dv_bench_mysql_run_query            runs the query, prints its figures
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "profiles/session_config.h"
#include "db/manager/manager.h"

namespace {

constexpr const char* kDatabase = "dv_bench";
constexpr int kRows = 200000;

std::string env(const char* key) {
  const char* v = std::getenv(key);
  if (!v) {
    std::fprintf(stderr, "missing %s\n", key);
    std::exit(2);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const bool setup = argc > 1 && std::string(argv[1]) == "--setup";
  dv::profiles::SessionConfig p;
  p.id = "bench";
  p.name = "bench";
  p.db_type = dv::profiles::EngineKind::Mysql;
  p.host = env("DV_MARIADB_HOST");
  p.port = static_cast<std::uint16_t>(std::stoi(env("DV_MARIADB_PORT")));
  p.user = env("DV_MARIADB_USER");
  p.password = env("DV_MARIADB_PASSWORD");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the client below reads plain too
  dv::db::DbManager m;
  auto h = m.connect(p);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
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
  const auto start = std::chrono::steady_clock::now();
  // What the run_query command replies: the result's JSON text.
  auto json = m.run_query_json(*h, "SELECT * FROM wide ORDER BY id", std::string(kDatabase));
  if (!json) {
    std::fprintf(stderr, "%s\n", json.error().message().c_str());
    return 1;
  }
  // The row count is the reply's affected_rows.
  const auto at = json->rfind("\"affected_rows\":");
  const std::size_t rows = at == std::string::npos ? 0 : std::strtoull(json->c_str() + at + 16, nullptr, 10);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows=%zu json_bytes=%zu query_and_json_ms=%lld\n", rows, json->size(), static_cast<long long>(ms));
  return rows == static_cast<std::size_t>(kRows) ? 0 : 1;
}
