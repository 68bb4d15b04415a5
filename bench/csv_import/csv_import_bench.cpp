// import_csv of a CSV file of 10 columns into a table of MariaDB, PostgreSQL
// or a SQLite file, timed from outside against LOAD DATA LOCAL INFILE, psql's
// \copy and sqlite3's .import of the same file.
//
//   dv_bench_csv_import ENGINE --setup         creates the empty table imp
//   dv_bench_csv_import ENGINE FILE BATCH      empties imp, then imports FILE
//
// ENGINE is mariadb, postgres or sqlite:PATH.
#include <cstdio>
#include <string>

#include "core/heap.h"
#include "db/manager/manager.h"
#include "import/csv_import/csv_import.h"
#include "support/bench_env.h"
#include "support/no_events.h"
#include "support/run_query_report.h"

namespace {

using dv::profiles::EngineKind;

constexpr const char* kDatabase = "dv_bench_import";
// The order is that of the CSV file's columns, and the names must match those in the three CREATE
// TABLE statements below.
constexpr const char* kColumns[] = {"id", "big", "ratio", "price", "name", "note", "made", "day", "flag", "code"};

// What differs between the engines: how to connect, where the table lives, and the SQL that
// creates and empties it.
struct Target {
  dv::profiles::SessionConfig profile;
  std::string database;  // of the table
  std::string create;
  std::string empty;
};

Target target_of(const std::string& engine) {
  Target t;
  if (engine == "mariadb") {
    t.profile = dv::bench::server_profile(EngineKind::Mysql, "DV_MARIADB");
    t.profile.ssl = dv::profiles::SslConfig{};
    t.database = kDatabase;
    t.create =
        "CREATE TABLE imp (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE, price DECIMAL(12,2), name VARCHAR(40), "
        "note TEXT, made DATETIME, day DATE, flag BOOLEAN, code VARCHAR(16)) CHARACTER SET utf8mb4";
    t.empty = "TRUNCATE TABLE imp";
  } else if (engine == "postgres") {
    t.profile = dv::bench::server_profile(EngineKind::Postgres, "DV_POSTGRES");
    t.database = kDatabase;
    t.create =
        "CREATE TABLE imp (id INT PRIMARY KEY, big BIGINT, ratio DOUBLE PRECISION, price DECIMAL(12,2), "
        "name VARCHAR(40), note TEXT, made TIMESTAMP, day DATE, flag BOOLEAN, code VARCHAR(16))";
    t.empty = "TRUNCATE imp";
  } else if (engine.rfind("sqlite:", 0) == 0) {
    t.profile.name = "bench";
    t.profile.db_type = EngineKind::Sqlite;
    // Drops the seven characters of the prefix: sqlite:/tmp/a.db gives /tmp/a.db.
    t.profile.database = engine.substr(7);
    // SQLite's own name for the database file a connection was opened on.
    t.database = "main";
    t.create =
        "CREATE TABLE imp (id INTEGER PRIMARY KEY, big INTEGER, ratio REAL, price NUMERIC, name TEXT, note TEXT, "
        "made TEXT, day TEXT, flag INTEGER, code TEXT)";
    // SQLite has no TRUNCATE statement.
    t.empty = "DELETE FROM imp";
  } else {
    std::fprintf(stderr, "unknown engine %s\n", engine.c_str());
    // Leaving here means that main gets a Target only for a known engine.
    std::exit(2);
  }
  return t;
}

// Prints the statement with the server's message on failure, so callers only need to pass on the
// result. A db of nullopt is for statements that don't belong to a database, such as CREATE
// DATABASE.
bool run(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& sql, dv::db::OptText db) {
  auto r = m.execute(h, sql, db);
  if (!r) std::fprintf(stderr, "%s: %s\n", sql.c_str(), r.error().message().c_str());
  return r.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  dv::heap::configure();  // as the studio does
  if (argc < 3) return 2;
  Target t = target_of(argv[1]);
  dv::db::DbManager m;
  auto h = dv::bench::connect_or_say(m, t.profile);
  if (!h) return 1;
  if (std::string(argv[2]) == "--setup") {
    if (t.profile.db_type == EngineKind::Postgres) {
      (void)m.execute(*h, std::string("DROP DATABASE IF EXISTS ") + kDatabase, std::nullopt);
      // PostgreSQL has no IF NOT EXISTS for CREATE DATABASE, so the database is dropped first. The
      // result of the drop is ignored: if the old database is still there, this statement fails
      // and reports it.
      if (!run(m, *h, std::string("CREATE DATABASE ") + kDatabase, std::nullopt)) return 1;
    } else if (t.profile.db_type == EngineKind::Mysql) {
      if (!run(m, *h, std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase + " CHARACTER SET utf8mb4",
               std::nullopt))
        return 1;
    }
    (void)m.disconnect(*h);
    // A PostgreSQL connection is bound to one database for its lifetime, so reaching the new one
    // takes a new connection.
    if (t.profile.db_type == EngineKind::Postgres) t.profile.database = kDatabase;
    h = dv::bench::connect_or_say(m, t.profile);
    if (!h) return 1;
    // The old table goes first, so setup can be repeated and leaves an empty table. If the drop
    // fails, the create isn't tried.
    return run(m, *h, "DROP TABLE IF EXISTS imp", t.database) && run(m, *h, t.create, t.database) ? 0 : 1;
  }
  if (argc != 4) return 2;
  if (t.profile.db_type == EngineKind::Postgres) {
    (void)m.disconnect(*h);
    // The first connection was made without naming the bench database, so PostgreSQL needs a
    // second one here too.
    t.profile.database = kDatabase;
    h = dv::bench::connect_or_say(m, t.profile);
    if (!h) return 1;
  }
  // Rows left from an earlier run would collide with the new ones on the primary key id. The
  // emptying is part of the time measured from outside.
  if (!run(m, *h, t.empty, t.database)) return 1;
  dv::import::CsvImportRequest r;
  r.handle = *h;
  r.database = t.database;
  r.table = "imp";
  r.path = argv[2];
  // The mapping goes by position: the first CSV column fills id, the second big, and so on to
  // code.
  for (const char* c : kColumns) r.mapping.emplace_back(c);
  r.options.delimiter = ",";
  r.options.batch_size = std::stoull(argv[3]);
  dv::bench::NoEvents events;
  auto done = dv::import::import_csv(m, events, r);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "inserted %llu rows in %llu batches\n", static_cast<unsigned long long>(done->inserted),
               static_cast<unsigned long long>(done->batched));
  return 0;
}
