#include "backup/mssql/catalog_query.h"

#include "backup/mssql/cells.h"
#include "backup/mssql/names.h"
#include "db/manager/manager.h"

namespace dv::backup {

dv::db::DbResult<dv::db::QueryResult> MssqlCatalog::query(const std::string& sql) const {
  return manager.run_query(handle, sql, database);
}

std::string MssqlCatalog::qualifier() const { return quote_mssql_name(database); }

const std::string* text_at(const dv::db::Row& row, std::size_t i) {
  return i < row.size() ? std::get_if<std::string>(&row[i]) : nullptr;
}

bool flag_at(const dv::db::Row& row, std::size_t i) { return i < row.size() && cell_flag(row[i]); }

}  // namespace dv::backup
