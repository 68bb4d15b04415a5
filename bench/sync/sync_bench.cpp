// sync_tables of the 1,000,000-row MariaDB table wide into a PostgreSQL
// database, timed from outside against the mariadb client's batch output
// piped into psql's \copy. Prints the time of the batches written after the
// first page and after row 900,000 (keyed paging keeps them alike).
//
//   dv_bench_sync --setup    fills the source table and makes the target database
//   dv_bench_sync BATCH      drops and copies wide in batches of BATCH rows
#include <chrono>
#include <cstdio>
#include <string>

#include "db/manager/manager.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"
#include "support/wide_table.h"
#include "sync/sync_tables.h"

namespace {

constexpr const char* kTarget = "dv_bench_sync";

// The time between one "sync-progress" event and the one before it, at the
// batch that passes the first row and the one that passes row 900,000.
class BatchTimes final : public dv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t processed = payload.value("processed", std::uint64_t{0});
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    if (seen_ == 1) first_ms = ms;  // the first event also holds the table's creation
    if (late_ms < 0 && processed > 900000) late_ms = ms;
    ++seen_;
  }
  double first_ms = -1, late_ms = -1;

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  int seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto source = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  source.ssl = dv::profiles::SslConfig{};
  auto target = dv::bench::server_profile(dv::profiles::EngineKind::Postgres, "DV_POSTGRES");
  target.id = "bench-target";  // a session of its own beside the source's
  dv::db::DbManager m;
  auto src = dv::bench::connect_or_say(m, source);
  if (!src) return 1;
  if (std::string(argv[1]) == "--setup") {
    auto admin = dv::bench::connect_or_say(m, target);
    if (!admin || !dv::bench::make_wide_table(m, *src)) return 1;
    (void)m.execute(*admin, std::string("DROP DATABASE IF EXISTS ") + kTarget, std::nullopt);
    auto made = m.execute(*admin, std::string("CREATE DATABASE ") + kTarget, std::nullopt);
    if (!made) std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return made ? 0 : 1;
  }
  target.database = kTarget;
  auto dst = dv::bench::connect_or_say(m, target);
  if (!dst) return 1;
  dv::exchange::SyncOptions o;
  o.drop_tables = true;
  o.batch_size = std::stoull(argv[1]);
  BatchTimes times;
  auto r = dv::exchange::sync_tables(
      m, times, dv::exchange::SyncRequest{*src, dv::bench::kWideDatabase, *dst, kTarget, {"wide"}, o});
  if (!r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
  if (r->tables[0].error) return std::fprintf(stderr, "%s\n", r->tables[0].error->c_str()), 1;
  std::fprintf(stderr, "inserted %llu rows; batch after row 0: %.1f ms, after row 900000: %.1f ms\n",
               static_cast<unsigned long long>(r->total_inserted), times.first_ms, times.late_ms);
  return 0;
}
