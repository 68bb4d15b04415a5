// The data grid and the catalog through DbManager, each mode one whole run
// of what its command does, timed from outside against the mariadb client
// doing the same work (run.sh).
//
//   dv_bench_mysql_grid setup           fills the fixtures once
//   dv_bench_mysql_grid page OFFSET     one get_table_data page into its reply text
//   dv_bench_mysql_grid edits           10,000 updates in one apply_data_changes
//   dv_bench_mysql_grid catalog         list_tables, then get_table_def of every table
//   dv_bench_mysql_grid edits-sql FILE  writes the same updates for the client
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "db/manager/manager.h"
#include "db/records_json.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kEdits = 10000;
constexpr int kTables = 2000;
constexpr std::uint32_t kPage = 1000;

int fail(const dv::db::DbError& e) {
  std::fprintf(stderr, "%s\n", e.message().c_str());
  return 1;
}

// The edits: row i gets the name its id gives, by primary key.
std::vector<dv::db::DataChange> edits() {
  std::vector<dv::db::DataChange> out;
  out.reserve(kEdits);
  for (int i = 1; i <= kEdits; ++i) {
    dv::db::DataChange c;
    c.kind = "update";
    c.key.push_back({"id", std::int64_t{i * 7}});
    c.values.push_back({"name", std::string("edit-") + std::to_string(i)});
    out.push_back(std::move(c));
  }
  return out;
}

int setup(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  std::vector<std::string> sql = {
      "DROP DATABASE IF EXISTS dv_bench_grid",
      "CREATE DATABASE dv_bench_grid CHARACTER SET utf8mb4",
      "CREATE TABLE dv_bench_grid.big (id INT PRIMARY KEY, name VARCHAR(40), price DECIMAL(12,2), made DATETIME, "
      "note TEXT) ENGINE=InnoDB",
      "INSERT INTO dv_bench_grid.big SELECT seq, CONCAT('name-', seq), seq / 100, '2024-01-02 03:04:05' + "
      "INTERVAL seq SECOND, CONCAT('a note about row ', seq) FROM dv_bench_grid.seq_1_to_" + std::to_string(kRows),
      "DROP DATABASE IF EXISTS dv_bench_many",
      "CREATE DATABASE dv_bench_many CHARACTER SET utf8mb4",
  };
  for (int i = 0; i < kTables; ++i) {
    sql.push_back("CREATE TABLE dv_bench_many.t" + std::to_string(i) +
                  " (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(20) NOT NULL, amount DECIMAL(10,2) DEFAULT 0, "
                  "made DATETIME DEFAULT CURRENT_TIMESTAMP, note TEXT, UNIQUE KEY uq_code (code), "
                  "KEY by_made (made, amount)) ENGINE=InnoDB");
  }
  auto done = m.execute_batch(h, sql, std::nullopt, false);
  return done ? 0 : fail(done.error());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "edits-sql" && argc > 2) {
    // The same statements, as the client is given them: one transaction.
    std::ofstream out(argv[2]);
    out << "START TRANSACTION;\n";
    for (const auto& c : edits())
      out << "UPDATE dv_bench_grid.big SET name = '" << std::get<std::string>(c.values[0].value)
          << "' WHERE id = " << std::get<std::int64_t>(c.key[0].value) << ";\n";
    out << "COMMIT;\n";
    return out ? 0 : 1;
  }
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the client reads plain too
  dv::db::DbManager m;
  auto h = m.connect(p);
  if (!h) return fail(h.error());

  if (mode == "setup") return setup(m, *h);
  if (mode == "page" && argc > 2) {
    const auto offset = static_cast<std::uint32_t>(std::stoul(argv[2]));
    auto page = m.get_table_data(*h, {"dv_bench_grid", "big", kPage, offset, std::nullopt, std::nullopt});
    if (!page) return fail(page.error());
    const std::size_t rows = page->rows.size();
    const std::string text = dv::db::query_result_to_json(std::move(*page));
    std::printf("rows=%zu bytes=%zu\n", rows, text.size());
    return rows == kPage ? 0 : 1;
  }
  if (mode == "edits") {
    auto n = m.apply_data_changes(*h, "dv_bench_grid", "big", edits());
    if (!n) return fail(n.error());
    std::printf("affected=%llu\n", static_cast<unsigned long long>(*n));
    return 0;
  }
  if (mode == "catalog") {
    auto tables = m.list_tables(*h, "dv_bench_many");
    if (!tables) return fail(tables.error());
    std::size_t bytes = dv::db::record_text(dv::json::write(*tables)).size();
    for (const auto& t : *tables) {
      auto def = m.get_table_def(*h, "dv_bench_many", t.name);
      if (!def) return fail(def.error());
      bytes += dv::db::record_text(dv::json::write(*def)).size();
    }
    std::printf("tables=%zu bytes=%zu\n", tables->size(), bytes);
    return tables->size() == kTables ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s setup | page OFFSET | edits | catalog | edits-sql FILE\n", argv[0]);
  return 2;
}
