// One run_query of a large table through DbManager into the reply's JSON
// text, timed from outside against the mariadb client reading the same rows.
//
//   dv_bench_mysql_run_query --setup    creates and fills the tables once
//   dv_bench_mysql_run_query [TABLE]    runs the query of TABLE (wide, or
//                                       mixed: bench/support/mixed_table.h),
//                                       prints its figures
//   dv_bench_mysql_run_query --floor=text|binary [TABLE]
//                                       the same rows read by Connector/C
//                                       alone and dropped: by the text
//                                       protocol as the client reads them, or
//                                       prepared into our reader's buffers
//
// Connection values come from the environment (DV_MARIADB_HOST, _PORT,
// _USER, _PASSWORD), as scripts/test-servers writes them.
#include <mysql.h>

#include "db/mysql/mysql_cells.h"
#include "profiles/session_config.h"
#include "support/bench_env.h"
#include "support/mixed_table.h"
#include "support/run_query_report.h"
#include "support/wide_table.h"

namespace {

constexpr const char* kDatabase = "dv_bench";
constexpr std::size_t kRows = 200000;

long long read_rows(const dv::profiles::SessionConfig& p, const std::string& sql, bool binary) {
  MYSQL* m = mysql_init(nullptr);
  auto failed = [&](const char* why) {
    std::fprintf(stderr, "%s\n", why);
    mysql_close(m);
    return -1LL;
  };
  if (!mysql_real_connect(m, p.host.c_str(), p.user.c_str(), p.password->c_str(), kDatabase, *p.port, nullptr, 0))
    return failed(mysql_error(m));
  long long rows = 0;
  if (!binary) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) return failed(mysql_error(m));
    MYSQL_RES* res = mysql_use_result(m);
    if (!res) return failed(mysql_error(m));
    while (mysql_fetch_row(res)) ++rows;
    mysql_free_result(res);
  } else {
    MYSQL_STMT* stmt = mysql_stmt_init(m);
    dv::db::mysql::MysqlRowReader reader;
    MYSQL_RES* meta = nullptr;
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0 || mysql_stmt_execute(stmt) != 0 ||
        !(meta = mysql_stmt_result_metadata(stmt)) || !reader.bind(stmt, meta))
      return failed(mysql_stmt_error(stmt));
    mysql_free_result(meta);
    int rc;
    while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) ++rows;
    mysql_stmt_close(stmt);
  }
  mysql_close(m);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  auto p = dv::bench::server_profile(dv::profiles::EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};  // mode disabled: the client below reads plain too
  if (first.starts_with("--floor=")) {
    const std::string table = argc > 2 ? argv[2] : "wide";
    return dv::bench::floor_report(
        kRows, [&] { return read_rows(p, "SELECT * FROM " + table + " ORDER BY id", first == "--floor=binary"); });
  }
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, p);
  if (!h) return 1;
  if (first == "--setup") {
    const std::string db = kDatabase;
    return dv::bench::make_wide_table(m, *h, static_cast<long>(kRows), db) &&
                   dv::bench::make_mixed_table(m, *h, dv::profiles::EngineKind::Mysql, db)
               ? 0
               : 1;
  }
  const std::string table = argc > 1 ? argv[1] : "wide";
  return dv::bench::run_query_report(m, *h, "SELECT * FROM " + table + " ORDER BY id", std::string(kDatabase), kRows);
}
