// Every report row through the dispatcher on a 2,000-table database, timed
// from outside against the mariadb client running the same texts.
//
//   dv_bench_reports --setup   creates the databases once: dv_bench_rp (2,000
//                              tables of 8 text columns, two indexes and
//                              foreign keys to the tables before them) and
//                              dv_bench_rp2 (its first 1,000 tables)
//   dv_bench_reports --sql     prints each row's SQL as the client runs it
//   dv_bench_reports           runs every row once, replies dropped
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "reports/report_runner.h"
#include "reports/report_table.h"
#include "support/bench_env.h"

namespace {

constexpr int kTables = 2000;

class BenchApp final : public dv::shell::AppHandle {
 public:
  void emit(std::string_view, const dv::shell::Json&) override {}
  const dv::shell::ManagedState& state() const override { return state_; }
  dv::shell::ManagedState state_;
};

// The value each key takes: the big database, a table in the middle with
// keys to others, the small database to compare with.
std::string value_of(std::string_view key) {
  if (key == "database" || key == "db1") return "dv_bench_rp";
  if (key == "db2") return "dv_bench_rp2";
  if (key == "table" || key == "table1" || key == "table2") return "t1000";
  if (key == "column") return "ref1";
  if (key == "prefix") return "t1";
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
  std::size_t failed = 0, bytes = 0;
  for (const auto& row : dv::reports::kReports) {
    dv::shell::Json args = {{"handle", handle}};
    const auto values = arguments_of(row);
    for (std::size_t i = 1; i < row.key_count(); ++i) {
      if (row.keys[i].kind == dv::reports::KeyKind::Limit) continue;
      args[std::string(row.keys[i].name)] = values.texts[i];
    }
    std::atomic<bool> done = false;
    bool ok = false;
    dv::shell::InvokeRequest request;
    request.name = std::string(row.command);
    request.args = std::move(args);
    request.app = &app;
    request.reply = dv::shell::Reply([&](bool settled_ok, std::string body) {
      ok = settled_ok;
      bytes += body.size();
      if (!settled_ok) std::fprintf(stderr, "%s: %s\n", request.name.c_str(), body.c_str());
      done.store(true, std::memory_order_release);
      done.notify_one();
    });
    const std::string name = request.name;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    done.wait(false, std::memory_order_acquire);
    failed += ok ? 0 : 1;
  }
  std::fprintf(stderr, "%zu reports, %zu failed, %zu reply bytes\n", dv::reports::kReportCount, failed, bytes);
  (void)manager->disconnect(*h);
  return failed == 0 ? 0 : 1;
}
