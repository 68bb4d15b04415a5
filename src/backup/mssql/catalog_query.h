// A catalog query of the database being backed up, on the user's session:
// the engine first makes the database current, so DB_NAME() and the
// unqualified catalog views refer to it.
#pragma once

#include <string>

#include "db/connection_handle.h"
#include "db/error.h"
#include "db/records.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

struct MssqlCatalog {
  dv::db::DbManager& manager;
  const dv::db::ConnectionHandle& handle;
  std::string database;

  dv::db::DbResult<dv::db::QueryResult> query(const std::string& sql) const;
  // [db], the qualifier of its catalog views.
  std::string qualifier() const;
};

// The cell at I of ROW when it is text; a short row reads as null.
const std::string* text_at(const dv::db::Row& row, std::size_t i);
// A flag cell (true only when it reads as 1); a short row reads as false.
bool flag_at(const dv::db::Row& row, std::size_t i);

}  // namespace dv::backup
