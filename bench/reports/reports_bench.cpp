// Every report row through the dispatcher on a 2,000-table database, timed
// from outside against the mariadb client running the same texts.
//
//   dv_bench_reports --setup   creates the databases once: dv_bench_rp (2,000
//                              tables of 8 text columns, two indexes and
//                              foreign keys to the tables before them, and
//                              the audit log count_audit_log reads) and
//                              dv_bench_rp2 (its first 1,000 tables)
//   dv_bench_reports --sql     prints each row's SQL as the client runs it
//   dv_bench_reports           runs every row once, replies dropped (with
//                              DV_BENCH_EACH set, each row's time to stderr)
//   dv_bench_reports --updates generate_update_statements over the 200,000
//                              rows of dv_bench_rp_upd.t, the reply printed
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "reports/report_runner.h"
#include "reports/report_table.h"
#include "support/bench_env.h"

namespace {

constexpr int kTables = 2000;
constexpr std::string_view kUpdateColumns =
    "id INT, a INT, b BIGINT, c DOUBLE, d VARCHAR(40), e DATETIME, f DECIMAL(12,2), g VARBINARY(16), h TEXT";

struct Settled {
  std::atomic<bool> done = false;
  bool ok = false;
  std::string body;
};

// NAME through the dispatcher with ARGS, waited for.
void invoke(dv::shell::AppHandle& app, const std::string& name, dv::shell::Json args, Settled& settled) {
  dv::shell::InvokeRequest request;
  request.name = name;
  request.args = std::move(args);
  request.app = &app;
  request.reply = dv::shell::Reply([&settled](bool ok, std::string body) {
    settled.ok = ok;
    settled.body = std::move(body);
    settled.done.store(true, std::memory_order_release);
    settled.done.notify_one();
  });
  dv::app::run_command(*dv::app::find_command(name), std::move(request));
  settled.done.wait(false, std::memory_order_acquire);
}

class BenchApp final : public dv::shell::AppHandle {
 public:
  void emit(std::string_view, const dv::shell::Json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }
  dv::shell::ManagedState state_;
};

// The value each key takes: the big database, a table in the middle with
// keys to others, the small database to compare with and a table of both.
std::string value_of(std::string_view key) {
  if (key == "database" || key == "db1") return "dv_bench_rp";
  if (key == "db2") return "dv_bench_rp2";
  if (key == "table") return "t1000";
  if (key == "table1" || key == "table2") return "t500";  // in both databases
  if (key == "column") return "ref1";
  if (key == "prefix") return "t1";
  if (key == "sql") return "SELECT * FROM t1000 WHERE id = 1";
  return "";
}

dv::reports::ReportArguments arguments_of(const dv::reports::ReportRow& row) {
  dv::reports::ReportArguments args;
  for (std::size_t i = 0; i < row.key_count(); ++i) {
    args.texts[i] = value_of(row.keys[i].name);
    if (row.keys[i].kind == dv::reports::KeyKind::Limit) args.integers[i] = row.limit_default;
  }
  return args;
}

int setup(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  std::vector<std::string> batch = {"DROP DATABASE IF EXISTS dv_bench_rp", "DROP DATABASE IF EXISTS dv_bench_rp2",
                                    "CREATE DATABASE dv_bench_rp CHARACTER SET utf8mb4",
                                    "CREATE DATABASE dv_bench_rp2 CHARACTER SET utf8mb4", "SET foreign_key_checks = 0"};
  for (int t = 0; t < kTables; ++t) {
    std::string sql = "CREATE TABLE `t" + std::to_string(t) + "` (id INT PRIMARY KEY, ref1 INT, ref2 INT";
    for (int c = 0; c < 8; ++c) sql += ", c" + std::to_string(c) + " VARCHAR(64) DEFAULT 'x'";
    sql += ", KEY i_c0 (c0), KEY i_c1_c2 (c1, c2)";
    if (t > 0) sql += ", CONSTRAINT fk_" + std::to_string(t) + "_a FOREIGN KEY (ref1) REFERENCES t" + std::to_string(t - 1) + " (id)";
    if (t > 1) sql += ", CONSTRAINT fk_" + std::to_string(t) + "_b FOREIGN KEY (ref2) REFERENCES t" + std::to_string(t / 2) + " (id)";
    sql += ")";
    batch.push_back("CREATE TABLE dv_bench_rp." + sql.substr(13));
    if (t < kTables / 2) batch.push_back("CREATE TABLE dv_bench_rp2." + sql.substr(13));
  }
  batch.push_back("CREATE TABLE dv_bench_rp._audit_log (id INT PRIMARY KEY, action VARCHAR(16)) SELECT seq AS id, "
                  "'update' AS action FROM dv_bench_rp.seq_1_to_100");
  batch.push_back("DROP DATABASE IF EXISTS dv_bench_rp_upd");
  batch.push_back("CREATE DATABASE dv_bench_rp_upd CHARACTER SET utf8mb4");
  batch.push_back("CREATE TABLE dv_bench_rp_upd.t (" + std::string(kUpdateColumns) +
                  ", PRIMARY KEY (id)) SELECT seq AS id, seq * 7 AS a, seq * 1000003 AS b, seq / 7e0 AS c, CONCAT('name "
                  "', seq, ' ''q''') AS d, '2024-01-01' + INTERVAL seq SECOND AS e, seq / 100 AS f, UNHEX(MD5(seq)) AS "
                  "g, REPEAT('x', seq % 50) AS h FROM dv_bench_rp_upd.seq_1_to_200000");
  auto r = m.execute_batch(h, batch, std::nullopt, false);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--sql") {
    // The texts a MariaDB session runs, each after selecting its database.
    for (const auto& row : dv::reports::kReports) {
      const auto args = arguments_of(row);
      for (std::size_t r = 0; r < row.run_count(); ++r) {
        const auto key = row.runs[r].database_key;
        if (!key.empty()) std::printf("USE `%s`;\n", value_of(key).c_str());
        std::printf("%s;\n", dv::reports::fill_report_sql(row, r, dv::db::ServerFlavour::Mariadb, args).c_str());
      }
    }
    return 0;
  }
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the client reads plain too
  auto manager = std::make_shared<dv::db::DbManager>();
  auto h = manager->connect(p);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  if (mode == "--setup") return setup(*manager, *h);

  BenchApp app;
  app.state_.manage(manager);
  const dv::shell::Json handle = dv::shell::Json::parse(dv::db::write_connection_handle(*h));
  if (mode == "--updates") {
    Settled settled;
    invoke(app, "generate_update_statements",
           {{"handle", handle}, {"database", "dv_bench_rp_upd"}, {"table", "t"}, {"pkColumn", "id"}}, settled);
    std::fwrite(settled.body.data(), 1, settled.body.size(), settled.ok ? stdout : stderr);
    (void)manager->disconnect(*h);
    return settled.ok ? 0 : 1;
  }
  std::size_t failed = 0, bytes = 0;
  for (const auto& row : dv::reports::kReports) {
    dv::shell::Json args = {{"handle", handle}};
    const auto values = arguments_of(row);
    for (std::size_t i = 1; i < row.key_count(); ++i) {
      if (row.keys[i].kind == dv::reports::KeyKind::Limit) continue;
      args[std::string(row.keys[i].name)] = values.texts[i];
    }
    Settled settled;
    const auto t0 = std::chrono::steady_clock::now();
    invoke(app, std::string(row.command), std::move(args), settled);
    if (std::getenv("DV_BENCH_EACH"))
      std::fprintf(stderr, "%8.1f ms %s\n",
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
                   std::string(row.command).c_str());
    if (!settled.ok) std::fprintf(stderr, "%s: %s\n", std::string(row.command).c_str(), settled.body.c_str());
    bytes += settled.body.size();
    failed += settled.ok ? 0 : 1;
  }
  std::fprintf(stderr, "%zu reports, %zu failed, %zu reply bytes\n", dv::reports::kReportCount, failed, bytes);
  (void)manager->disconnect(*h);
  return failed == 0 ? 0 : 1;
}
