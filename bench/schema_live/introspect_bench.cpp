// One introspect_schema of the database that run.sh generated, through
// DbManager, as the command runs it. Prints the table count and the number
// of statements sent to standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/bench_env.h"
#include "db/manager/manager.h"
#include "schema_live/introspect.h"
#include "schema_live/manager_session.h"

namespace {

// Counts what the reader sends, passing every call on.
class CountingSession final : public dv::schema_live::SchemaSession {
 public:
  // Holds a reference only, so the wrapped session must outlive this one. In main it is declared
  // first and therefore destroyed last.
  explicit CountingSession(dv::schema_live::SchemaSession& inner) : inner_(inner) {}
  dv::db::DbResult<dv::db::EngineKind> engine_kind() override { return inner_.engine_kind(); }
  dv::db::DbResult<dv::db::QueryResult> run_query(const std::string& sql, const dv::db::OptText& db) override {
    // Raised before the call, so a statement that fails is counted as well.
    ++statements;
    return inner_.run_query(sql, db);
  }
  dv::db::DbResult<dv::db::ExecResult> execute(const std::string& sql, const dv::db::OptText& db) override {
    ++statements;
    return inner_.execute(sql, db);
  }
  dv::db::DbResult<void> execute_batch(const std::vector<std::string>& s, const dv::db::OptText& db) override {
    // A batch counts by its texts, not as one call: three statements add 3, whether or not the
    // batch succeeds.
    statements += s.size();
    return inner_.execute_batch(s, db);
  }
  dv::db::DbResult<std::unique_ptr<dv::schema_live::SchemaSession>> lease(const dv::db::OptText& db) override {
    return inner_.lease(db);
  }
  std::size_t statements = 0;

 private:
  dv::schema_live::SchemaSession& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  // Status 2 means wrong usage; a failed connection or a failed read of the schema ends with 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s mariadb|postgres|sqlite DATABASE\n", argv[0]);
    return 2;
  }
  using dv::profiles::EngineKind;
  const std::string engine = argv[1], database = argv[2];
  dv::profiles::SessionConfig profile;
  // SQLite needs no connection variables: DATABASE is the path of the file to open.
  if (engine == "sqlite") {
    profile.id = "bench";
    profile.name = "bench";
    profile.db_type = EngineKind::Sqlite;
    profile.database = database;
  } else if (engine == "mariadb") {
    // The profile's database stays unset here; the name reaches the reader through db further
    // down.
    profile = dv::bench::server_profile(EngineKind::Mysql, "DV_MARIADB");
  } else {
    profile = dv::bench::server_profile(EngineKind::Postgres, "DV_POSTGRES");
    // A PostgreSQL connection belongs to one database for its whole life, so the name has to be
    // set before connecting.
    profile.database = database;
  }
  dv::db::DbManager manager;
  auto h = manager.connect(profile);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return 1;
  }
  dv::schema_live::ManagerSession session(manager, *h);
  // The reader is given the counting wrapper, so its calls pass through here on their way to the
  // manager.
  CountingSession counted(session);
  // Empty for SQLite, where DATABASE is a file path already used to connect and not a name to
  // qualify with.
  const dv::db::OptText db = engine == "sqlite" ? dv::db::OptText{} : dv::db::OptText{database};
  auto schema = dv::schema_live::introspect_live_schema(counted, db, {});
  if (!schema) {
    std::fprintf(stderr, "%s\n", schema.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "%zu tables, %zu statements\n", schema->tables.size(), counted.statements);
  return 0;
}
