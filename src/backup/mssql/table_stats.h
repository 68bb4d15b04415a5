// The user tables of a SQL Server database with their estimated row counts,
// for the manifests of the native backup and the bacpac export: one catalog
// query, no table scanned.
#pragma once

#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "core/expected.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

inline constexpr std::string_view kRowEstimateWarning = "Satır sayısı sys.partitions metadata'sından alınan tahmindir.";

// Ordered by schema, then table name, as the server sorts them; the first
// row that cannot be read fails the whole list.
dv::Expected<std::vector<BackupTableEntry>> read_mssql_table_stats(dv::db::DbManager& manager,
                                                                   const dv::db::ConnectionHandle& handle,
                                                                   const std::string& database);

// The query, for DATABASE quoted in all four places.
std::string mssql_table_stats_sql(const std::string& database);

}  // namespace dv::backup
