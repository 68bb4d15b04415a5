// Readings the SQL Server strategies' preflights share: the permission
// query of the script and bacpac backups, and the size sums of the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "backup/backup_records.h"
#include "core/expected.h"
#include "db/connection_handle.h"
#include "db/records.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

// VIEW DEFINITION on the current database and the number of user tables
// the login may not SELECT from; the bacpac export checks the same.
inline constexpr std::string_view kMssqlPermissionSql =
    "SELECT HAS_PERMS_BY_NAME(DB_NAME(), 'DATABASE', 'VIEW DEFINITION'), (SELECT COUNT(*) FROM sys.tables t WHERE "
    "t.is_ms_shipped = 0 AND ISNULL(HAS_PERMS_BY_NAME(QUOTENAME(OBJECT_SCHEMA_NAME(t.object_id)) + '.' + "
    "QUOTENAME(t.name), 'OBJECT', 'SELECT'), 0) <> 1)";

struct MssqlPermissions {
  bool view_definition = false;
  std::int64_t tables_without_select = 0;
  bool complete() const { return view_definition && tables_without_select == 0; }
  // How the reports name the first.
  std::string_view view_definition_word() const { return view_definition ? "mevcut" : "yok"; }
};
// The reading of that query's first row: no row or no count reads as the
// largest count.
MssqlPermissions read_mssql_permissions(const dv::db::QueryResult& result);
// The query run on DATABASE and read; a failure is the server's text.
dv::Expected<MssqlPermissions> query_mssql_permissions(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                       const std::string& database);

// Size sums that stop at the largest value instead of wrapping; a negative
// value adds nothing, a count adds its low 32 bits.
void add_estimated_bytes(BackupPreflightReport& report, std::int64_t bytes);
void add_table_count(BackupPreflightReport& report, std::int64_t count);

}  // namespace dv::backup
