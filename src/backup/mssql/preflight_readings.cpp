/*
 * Interprets the permission query's answer and adds sizes and counts to the preflight report.
 * Doubtful input counts against the backup: an unreadable permission is treated as not granted.
 */
#include "backup/mssql/preflight_readings.h"

#include <algorithm>
#include <limits>

#include "backup/mssql/cell_integers.h"
#include "db/manager/manager.h"

namespace dv::backup {

MssqlPermissions read_mssql_permissions(const dv::db::QueryResult& result) {
  MssqlPermissions p;
  // Starting from the worst value means that each path that finds no count leaves complete()
  // false.
  p.tables_without_select = std::numeric_limits<std::int64_t>::max();
  if (result.rows.empty()) return p;
  const auto& row = result.rows.front();
  // A null, an unreadable cell or a number other than 1 reads as not permitted.
  p.view_definition = !row.empty() && cell_to_i64(row[0]) == 1;
  if (row.size() > 1)
    if (const auto count = cell_to_i64(row[1])) p.tables_without_select = *count;
  return p;
}

dv::Expected<MssqlPermissions> query_mssql_permissions(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                       const std::string& database) {
  auto rows = manager.run_query(handle, std::string(kMssqlPermissionSql), database);
  if (!rows) return dv::unexpected(rows.error().message());
  return read_mssql_permissions(*rows);
}

void add_estimated_bytes(BackupPreflightReport& report, std::int64_t bytes) {
  if (bytes <= 0) return;
  const auto add = static_cast<std::uint64_t>(bytes);
  // The space left before the sum overflows: with 10 left, adding 25 adds 10.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - report.estimated_bytes;
  report.estimated_bytes += std::min(add, room);
}

void add_table_count(BackupPreflightReport& report, std::int64_t count) {
  if (count <= 0) return;
  // The cut to 32 bits comes before the limit, so 4294967301 adds 5.
  const auto add = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count));
  const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - report.table_count;
  report.table_count += std::min(add, room);
}

}  // namespace dv::backup
