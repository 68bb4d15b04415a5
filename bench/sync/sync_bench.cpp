// sync_tables of the table wide between MariaDB and PostgreSQL, timed from
// outside against the servers' clients piped into each other. Prints the
// time of the batches written after the first page and after row 900,000
// (alike when the source is read as one stream).
//
//   dv_bench_sync --setup ROWS          fills both source tables, makes the target databases
//   dv_bench_sync maria-pg|pg-maria BATCH   drops and copies wide in batches of BATCH rows
#include <chrono>
#include <cstdio>
#include <string>

#include "core/heap.h"
#include "db/manager/manager.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"
#include "support/wide_table.h"
#include "sync/sync_tables.h"

namespace {

using dv::profiles::EngineKind;

constexpr const char* kTarget = "dv_bench_sync";
constexpr const char* kPostgresSource = "dv_bench_sync_src";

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

dv::profiles::SessionConfig maria() {
  auto p = dv::bench::server_profile(EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};
  p.id = "bench-maria";
  return p;
}

dv::profiles::SessionConfig postgres(const char* database) {
  auto p = dv::bench::server_profile(EngineKind::Postgres, "DV_POSTGRES");
  p.id = std::string("bench-pg-") + (database ? database : "admin");
  if (database) p.database = database;
  return p;
}

bool run(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& sql) {
  auto r = m.execute(h, sql, std::nullopt);
  if (!r) std::fprintf(stderr, "%s: %s\n", sql.c_str(), r.error().message().c_str());
  return r.has_value();
}

int setup(dv::db::DbManager& m, long rows) {
  auto src = dv::bench::connect_or_say(m, maria());
  auto admin = dv::bench::connect_or_say(m, postgres(nullptr));
  if (!src || !admin || !dv::bench::make_wide_table(m, *src, rows)) return 1;
  if (!run(m, *src, std::string("CREATE DATABASE IF NOT EXISTS ") + kTarget + " CHARACTER SET utf8mb4")) return 1;
  for (const char* db : {kTarget, kPostgresSource}) {
    (void)m.execute(*admin, std::string("DROP DATABASE IF EXISTS ") + db, std::nullopt);
    if (!run(m, *admin, std::string("CREATE DATABASE ") + db)) return 1;
  }
  auto pg_src = dv::bench::connect_or_say(m, postgres(kPostgresSource));
  return pg_src && dv::bench::make_postgres_wide_table(m, *pg_src, rows) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  if (argc != 3) return 2;
  dv::db::DbManager m;
  const std::string what = argv[1];
  if (what == "--setup") return setup(m, std::stol(argv[2]));
  const bool from_maria = what == "maria-pg";
  if (!from_maria && what != "pg-maria") return 2;
  auto src = dv::bench::connect_or_say(m, from_maria ? maria() : postgres(kPostgresSource));
  auto dst = dv::bench::connect_or_say(m, from_maria ? postgres(kTarget) : maria());
  if (!src || !dst) return 1;
  dv::sync::SyncOptions o;
  o.drop_tables = true;
  o.batch_size = std::stoull(argv[2]);
  BatchTimes times;
  const std::string source_db = from_maria ? dv::bench::kWideDatabase : kPostgresSource;
  auto r = dv::sync::sync_tables(m, times, dv::sync::SyncRequest{*src, source_db, *dst, kTarget, {"wide"}, o});
  if (!r) return std::fprintf(stderr, "%s\n", r.error().c_str()), 1;
  if (r->tables[0].error) return std::fprintf(stderr, "%s\n", r->tables[0].error->c_str()), 1;
  std::fprintf(stderr, "inserted %llu rows; batch after row 0: %.1f ms, after row 900000: %.1f ms\n",
               static_cast<unsigned long long>(r->total_inserted), times.first_ms, times.late_ms);
  return 0;
}
