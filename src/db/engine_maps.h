// The per-engine groups of DbManager's maps. Each engine module is given
// only its own group; the value types are the engines' own.
#pragma once

#include <memory>
#include <string>

#include "db/locked_map.h"

namespace dv::db {

class MysqlPool;              // db/mysql
class MssqlClient;            // db/mssql
struct PostgresSessionEntry;  // db/postgres
class PostgresPool;           // db/postgres
class SqlitePool;             // db/sqlite
class FirebirdClient;         // db/firebird (the wire client under its mutex)

struct MysqlMaps {
  SharedMap<std::shared_ptr<MysqlPool>> pools;  // map 1
};

struct MssqlMaps {
  SharedMap<std::shared_ptr<MssqlClient>> clients;  // map 2
};

struct PostgresMaps {
  SharedMap<std::shared_ptr<PostgresSessionEntry>> sessions;  // map 3
  // map 4, keyed "<session id>::<database>"
  SharedMap<std::shared_ptr<PostgresPool>> pools;
};

struct SqliteMaps {
  SharedMap<std::string> paths;                   // map 5
  SharedMap<std::shared_ptr<SqlitePool>> pools;   // map 6
};

struct FirebirdMaps {
  SharedMap<std::shared_ptr<FirebirdClient>> clients;  // map 7
};

}  // namespace dv::db
