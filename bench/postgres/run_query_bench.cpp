// One run_query of 200,000 rows x 10 mixed columns into the reply's JSON
// text, timed from outside against psql -At reading the same rows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/postgres/postgres_engine.h"

namespace {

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
  dv::db::PostgresConnectOptions o;
  o.host = env("DV_POSTGRES_HOST");
  o.port = static_cast<std::uint16_t>(std::stoi(env("DV_POSTGRES_PORT")));
  o.user = env("DV_POSTGRES_USER");
  o.password = env("DV_POSTGRES_PASSWORD");
  o.database = env("DV_POSTGRES_DATABASE");
  o.ssl_mode = dv::db::PgSslMode::Disable;
  dv::db::PostgresEngine e;
  auto h = e.connect_options(o, "bench");
  if (!h) return std::fprintf(stderr, "%s\n", h.error().message().c_str()), 1;
  const auto start = std::chrono::steady_clock::now();
  auto json = e.run_query_json(*h, env("DV_BENCH_QUERY"), std::nullopt);
  if (!json) return std::fprintf(stderr, "%s\n", json.error().message().c_str()), 1;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("json_bytes=%zu ms=%lld\n", json->size(), static_cast<long long>(ms.count()));
  return 0;
}
