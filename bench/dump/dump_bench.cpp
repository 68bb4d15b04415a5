// dump_sql's writer over a table of 1,000,000 rows x 10 columns, timed from
// outside against mariadb-dump --extended-insert of the same table.
//
//   dv_bench_dump --setup    creates and fills the table once
//   dv_bench_dump FILE       writes the dump to FILE, prints its size
#include <cstdio>
#include <fstream>

#include "db/manager/manager.h"
#include "dump/sql_dump.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/run_query_report.h"

namespace {

constexpr const char* kDatabase = "dv_bench_dump";

class NoEvents final : public dv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool setup = std::string(argv[1]) == "--setup";
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  if (setup) {
    auto batch = m.execute_batch(
        *h,
        {std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase + " CHARACTER SET utf8mb4",
         std::string("USE ") + kDatabase, "DROP TABLE IF EXISTS wide",
         "CREATE TABLE wide (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, price DECIMAL(12,2), "
         "name VARCHAR(40), note TEXT, made DATETIME(3), day DATE, flag TINYINT(1), tag VARBINARY(16))",
         "INSERT INTO wide SELECT seq, seq * 7919, seq / 7.0, seq / 100, CONCAT('name-', seq), "
         "CONCAT('a note about row ', seq, ' çğış'), '2024-01-02 03:04:05.125' + INTERVAL seq SECOND, "
         "'2024-01-02' + INTERVAL (seq % 1000) DAY, seq % 2, UNHEX(LPAD(HEX(seq), 8, '0')) FROM seq_1_to_1000000"},
        std::nullopt, false);
    if (!batch) {
      std::fprintf(stderr, "%s\n", batch.error().message().c_str());
      return 1;
    }
    return 0;
  }
  dv::exchange::DumpSelection lists;
  lists.tables = {"wide"};
  dv::exchange::PlainScript script;
  NoEvents events;
  auto done = dv::exchange::write_sql_dump(m, *h, kDatabase, lists, {}, events, script);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
  }
  std::ofstream(argv[1], std::ios::binary) << script.text();
  std::fprintf(stderr, "dump size: %zu bytes\n", script.text().size());
  return 0;
}
