// The database argument an engine takes: SQLite and Firebird sessions are
// one database each, so their engines are handed none.
#pragma once

#include <string>

#include "db/profile_types.h"
#include "db/records.h"

namespace dv::db {

inline bool single_database(EngineKind k) { return k == EngineKind::Sqlite || k == EngineKind::Interbase; }

struct DatabaseArg {
  bool single;
  const std::string& operator()(const std::string& database) const {
    static const std::string none;
    return single ? none : database;
  }
  TableDataQuery operator()(const TableDataQuery& q) const {
    TableDataQuery own = q;
    own.database = (*this)(q.database);
    return own;
  }
};

}  // namespace dv::db
