/*
 * Lists a database's user tables with row counts taken from partition metadata, so no table is
 * scanned. The query builder and the reader depend on each other through the order of four
 * columns: schema, table, rows, primary key flag. One unreadable cell fails the whole read, so a
 * caller does not get a partial list.
 */
#include "backup/mssql/table_stats.h"

#include <fmt/format.h>

#include "backup/mssql/cell_integers.h"
#include "backup/mssql/names.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

std::string mssql_table_stats_sql(const std::string& database) {
  const std::string q = db::quote_identifier_by_family(db::ServerFlavour::Mssql, database);
  // Index 0 is a heap and 1 a clustered index, and a table has one or the other; counting
  // nonclustered indexes too would turn 100 rows with two of them into 300. Partitions are summed,
  // so 40, 30 and 30 give 100. The key is tested with EXISTS because a join could multiply the
  // rows being summed.
  return fmt::format(
      "SELECT s.name, t.name, COALESCE(SUM(p.rows), 0), CASE WHEN EXISTS (SELECT 1 FROM {0}.sys.indexes pk WHERE "
      "pk.object_id = t.object_id AND pk.is_primary_key = 1) THEN 1 ELSE 0 END FROM {0}.sys.tables t JOIN "
      "{0}.sys.schemas s ON s.schema_id = t.schema_id LEFT JOIN {0}.sys.partitions p ON p.object_id = t.object_id AND "
      "p.index_id IN (0, 1) WHERE t.is_ms_shipped = 0 GROUP BY t.object_id, s.name, t.name ORDER BY s.name, t.name",
      q);
}

dv::Expected<std::vector<BackupTableEntry>> read_mssql_table_stats(dv::db::DbManager& manager,
                                                                   const dv::db::ConnectionHandle& handle,
                                                                   const std::string& database) {
  auto r = manager.run_query(handle, mssql_table_stats_sql(database), database);
  if (!r) return dv::unexpected("SQL Server tablo metaverisi okunamadı: " + r.error().message());
  std::vector<BackupTableEntry> out;
  for (const auto& row : r->rows) {
    const auto* schema = row.size() > 0 ? std::get_if<std::string>(&row[0]) : nullptr;
    if (!schema) return dv::unexpected(fmt::format("{} tablo şeması okunamadı.", database));
    const auto* table = row.size() > 1 ? std::get_if<std::string>(&row[1]) : nullptr;
    if (!table) return dv::unexpected(fmt::format("{} tablo adı okunamadı.", database));
    const auto rows = row.size() > 2 ? cell_to_i64(row[2]) : std::nullopt;
    if (!rows) return dv::unexpected(fmt::format("{}.{} satır tahmini okunamadı.", *schema, *table));
    const auto pk = row.size() > 3 ? cell_to_i64(row[3]) : std::nullopt;
    if (!pk) return dv::unexpected(fmt::format("{}.{} PK durumu okunamadı.", *schema, *table));
    // A negative count becomes 0, as the cast to unsigned would turn -1 into 18446744073709551615.
    out.push_back({*schema + "." + *table, *rows < 0 ? 0 : static_cast<std::uint64_t>(*rows), *pk == 1,
                   {std::string(kRowEstimateWarning)}});
  }
  return out;
}

}  // namespace dv::backup
