// copy_table of the table wide (10 columns) from MariaDB into MariaDB and
// into PostgreSQL, and find_replace over a table of three text columns,
// timed from outside against the servers' own clients.
//
//   dv_bench_table_tools --setup ROWS TEXT_ROWS   the wide table, the text table, the target databases
//   dv_bench_table_tools copy maria-maria|maria-pg BATCH
//   dv_bench_table_tools find dry|write FROM TO    (writing replaces FROM with TO)
#include <cstdio>
#include <string>

#include "core/heap.h"
#include "db/manager/manager.h"
#include "support/bench_env.h"
#include "support/no_events.h"
#include "support/run_query_report.h"
#include "support/wide_table.h"
#include "table_tools/copy_table.h"
#include "table_tools/find_replace.h"

namespace {

using dv::profiles::EngineKind;

// The name serves on both servers: setup makes a database of this name on MariaDB and on
// PostgreSQL. The table texts lives only in the MariaDB one.
constexpr const char* kTarget = "dv_bench_tt";

dv::profiles::SessionConfig maria() {
  auto p = dv::bench::server_profile(EngineKind::Mysql, "DV_MARIADB");
  p.ssl = dv::profiles::SslConfig{};
  p.id = "bench-maria";
  return p;
}

// A null database keeps the one server_profile chose. Setup needs that session, because PostgreSQL
// cannot drop or create a database from inside itself.
dv::profiles::SessionConfig postgres(const char* database) {
  auto p = dv::bench::server_profile(EngineKind::Postgres, "DV_POSTGRES");
  p.id = std::string("bench-pg-") + (database ? database : "admin");
  if (database) p.database = database;
  return p;
}

// The handle must belong to a session that m still knows, since the looked-up engine kind is
// dereferenced at once.
dv::db::ServerFlavour family(dv::db::DbManager& m, const dv::db::ConnectionHandle& h) {
  return dv::db::detect_server_flavour(*m.lookup_engine_kind(h.session_id), h.server_version).first;
}

bool run(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& sql, dv::db::OptText db = {}) {
  auto r = m.execute(h, sql, db);
  if (!r) std::fprintf(stderr, "%s: %s\n", sql.c_str(), r.error().message().c_str());
  return r.has_value();
}

// Three texts of 20 to 40 characters a row; one row in ten holds "kedi"
// once, in its second column.
int setup(dv::db::DbManager& m, long rows, long text_rows) {
  auto src = dv::bench::connect_or_say(m, maria());
  auto admin = dv::bench::connect_or_say(m, postgres(nullptr));
  // Both sessions are tested before *src is used. The wide table goes into kWideDatabase, not
  // kTarget, so a MariaDB copy has separate source and target databases.
  if (!src || !admin || !dv::bench::make_wide_table(m, *src, rows)) return 1;
  if (!run(m, *src, std::string("CREATE DATABASE IF NOT EXISTS ") + kTarget + " CHARACTER SET utf8mb4")) return 1;
  (void)m.execute(*admin, std::string("DROP DATABASE IF EXISTS ") + kTarget, std::nullopt);
  // PostgreSQL has no IF NOT EXISTS for databases, hence the drop before this. The drop's own
  // result is ignored; if the old database survives it, this statement fails and ends the setup.
  if (!run(m, *admin, std::string("CREATE DATABASE ") + kTarget)) return 1;
  // The elements are all std::string because the list's type is deduced from them. Row 10 gets
  // "second kedi text of row 10" in b and row 11 gets "second fare text of row 11", so 1,000 rows
  // hold 100 matches for "kedi".
  for (const std::string& sql : {
           std::string("DROP TABLE IF EXISTS texts"),
           std::string("CREATE TABLE texts (id INT PRIMARY KEY, a VARCHAR(60), b VARCHAR(60), c TEXT) ENGINE=InnoDB"),
           "INSERT INTO texts SELECT seq, CONCAT('first text of row ', seq), CONCAT('second ', IF(seq % 10 = 0, "
           "'kedi', 'fare'), ' text of row ', seq), CONCAT('a third and longer text of row ', seq) FROM seq_1_to_" +
               std::to_string(text_rows),
       }) {
    // The database is named with each statement, as make_wide_table left this session on
    // kWideDatabase.
    if (!run(m, *src, sql, std::string(kTarget))) return 1;
  }
  return 0;
}

int copy(dv::db::DbManager& m, const std::string& direction, std::uint64_t batch) {
  const bool to_pg = direction == "maria-pg";
  if (!to_pg && direction != "maria-maria") return 2;
  auto src = dv::bench::connect_or_say(m, maria());
  // For maria-maria one session is both source and target; only maria-pg opens a second one.
  auto dst = to_pg ? dv::bench::connect_or_say(m, postgres(kTarget)) : src;
  if (!src || !dst) return 1;
  dv::table_tools::CopyTableRequest r{*src, dv::bench::kWideDatabase, "wide", *dst, kTarget, "wide", {}};
  r.options.drop_table = true;
  r.options.batch_size = batch;
  dv::bench::NoEvents events;
  auto done = dv::table_tools::copy_table_run(m, events, r, family(m, *src), family(m, *dst));
  if (!done) return std::fprintf(stderr, "%s\n", done.error().c_str()), 1;
  std::fprintf(stderr, "inserted %llu rows\n", static_cast<unsigned long long>(done->inserted));
  return 0;
}

// A write changes the table for later runs: after "write kedi kopek" a search for "kedi" finds
// nothing until "write kopek kedi" or a new setup. Replacing with "fare" cannot be undone that
// way, as the other rows already hold it.
int find(dv::db::DbManager& m, bool dry, const std::string& from, const std::string& to) {
  auto h = dv::bench::connect_or_say(m, maria());
  if (!h) return 1;
  dv::table_tools::FindReplaceRequest r;
  r.handle = *h;
  r.database = kTarget;
  r.tables = {"texts"};
  r.search = from;
  r.replace = to;
  r.case_sensitive = true;
  r.dry_run = dry;
  r.max_rows = 1000000;
  auto done = dv::table_tools::find_replace(m, family(m, *h), r);
  if (!done) return std::fprintf(stderr, "%s\n", done.error().c_str()), 1;
  std::fprintf(stderr, "%llu cells found, %llu rows written\n", static_cast<unsigned long long>(done->total_matches),
               static_cast<unsigned long long>(done->total_applied));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  dv::db::DbManager m;
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "--setup" && argc == 4) return setup(m, std::stol(argv[2]), std::stol(argv[3]));
  if (what == "copy" && argc == 4) return copy(m, argv[2], std::stoull(argv[3]));
  // Only the exact word "dry" leaves the table alone; another word here, "Dry" included, writes.
  if (what == "find" && argc == 5) return find(m, std::string(argv[2]) == "dry", argv[3], argv[4]);
  return 2;
}
