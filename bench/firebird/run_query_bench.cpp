// One run_query of 200,000 rows x 10 columns through DbManager into the
// reply's JSON text, timed from outside against isql-fb reading the same
// rows (bench/firebird/run.sh).
//
// Connection values come from the environment: DV_FIREBIRD_HOST, _PORT,
// _USER, _PASSWORD as scripts/test-servers writes them, and DV_FB_BENCH_DB,
// the database that run.sh filled.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/manager/manager.h"
#include "profiles/session_config.h"

namespace {

constexpr std::size_t kRows = 200000;

std::string env(const char* key) {
  const char* v = std::getenv(key);
  if (!v) {
    std::fprintf(stderr, "missing %s\n", key);
    std::exit(2);
  }
  return v;
}

}  // namespace

int main() {
  dv::profiles::SessionConfig p;
  p.id = "bench";
  p.name = "bench";
  p.db_type = dv::profiles::EngineKind::Interbase;
  p.host = env("DV_FIREBIRD_HOST");
  p.port = static_cast<std::uint16_t>(std::stoi(env("DV_FIREBIRD_PORT")));
  p.user = env("DV_FIREBIRD_USER");
  p.password = env("DV_FIREBIRD_PASSWORD");
  p.database = env("DV_FB_BENCH_DB");
  dv::db::DbManager m;
  auto h = m.connect(p);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  // What the run_query command replies: the result's JSON text.
  auto json = m.run_query_json(*h, "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM BENCH_ROWS", std::nullopt);
  if (!json) {
    std::fprintf(stderr, "%s\n", json.error().message().c_str());
    return 1;
  }
  const auto at = json->rfind("\"affected_rows\":");
  const std::size_t rows = at == std::string::npos ? 0 : std::strtoull(json->c_str() + at + 16, nullptr, 10);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows=%zu json_bytes=%zu query_and_json_ms=%lld\n", rows, json->size(), static_cast<long long>(ms));
  return rows == kRows ? 0 : 1;
}
