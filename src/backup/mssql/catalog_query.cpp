/*
 * Runs catalog queries against one database and reads cells of their rows without trusting the
 * row's length or the cell's type.
 */
#include "backup/mssql/catalog_query.h"

#include "backup/mssql/cell_integers.h"
#include "backup/mssql/names.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

dv::db::DbResult<dv::db::QueryResult> MssqlCatalog::query(const std::string& sql) const {
  return manager.run_query(handle, sql, database);
}

std::string MssqlCatalog::qualifier() const {
  return db::quote_identifier_by_family(db::ServerFlavour::Mssql, database);
}

// Null also stands for a cell of another type. The pointer leads into ROW, so it must not outlive
// it.
const std::string* text_at(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}

bool flag_at(const dv::db::Row& row, std::size_t i) { return i < row.size() && cell_flag(row[i]); }

}  // namespace dv::backup
