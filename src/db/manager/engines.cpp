/*
 * Builds the table of engines, indexed by kind, from a list of registrations.
 */
#include "db/manager/engines.h"

#include "db/firebird/firebird_engine.h"
#include "db/manager/unbuilt_engine.h"
#include "db/mssql/mssql_engine.h"
#include "db/mysql/mysql_engine.h"
#include "db/postgres/postgres_engine.h"
#include "db/sqlite/sqlite_engine.h"

namespace dv::db {

namespace {

// Gives the engine classes one common function signature, so that a constexpr table can hold their
// addresses.
template <class Engine>
std::unique_ptr<DbConnection> make() {
  return std::make_unique<Engine>();
}

struct Registration {
  EngineKind kind;
  std::unique_ptr<DbConnection> (*make)();
};

// A new engine: its folder, its include above, its library in this
// folder's CMakeLists.txt and one line here.
constexpr Registration kRegistered[] = {
    {EngineKind::Mysql, make<mysql::MysqlEngine>},
    {EngineKind::Mssql, make<mssql::MssqlEngine>},
    {EngineKind::Postgres, make<postgres::PostgresEngine>},
    {EngineKind::Sqlite, make<sqlite::SqliteEngine>},
    {EngineKind::Interbase, make<firebird::FirebirdEngine>},
};

}  // namespace

// Registered kinds are placed first; the second loop fills the slots still null, so the finished
// table has no null entry. It turns an index back into a kind, which needs the enumerators to run
// from 0 without gaps.
EngineTable make_engines() {
  EngineTable engines;
  for (const auto& r : kRegistered) engines[engine_index(r.kind)] = r.make();
  for (std::size_t i = 0; i < engines.size(); ++i) {
    if (!engines[i]) engines[i] = std::make_unique<UnbuiltEngine>(static_cast<EngineKind>(i));
  }
  return engines;
}

}  // namespace dv::db
