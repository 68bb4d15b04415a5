/*
 * Gathers findings for the requested databases into one report: permissions, then unsupported
 * objects, then table size. A check that fails becomes a report entry and the loop goes on, so
 * problems in several databases show up together. Only a failed reading of the free disk space
 * returns an error in place of the report.
 */
#include "backup/mssql/script_preflight.h"

#include <fmt/format.h>

#include "backup/backup_preflight.h"
#include "backup/free_disk.h"
#include "backup/mssql/cell_integers.h"
#include "backup/mssql/names.h"
#include "backup/mssql/preflight_readings.h"
#include "backup/mssql/unsupported_objects.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

dv::Expected<BackupPreflightReport> preflight_s1(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                 const LocalBackupOptions& options) {
  BackupPreflightReport report;
  for (const auto& db : options.databases) {
    auto perms = query_mssql_permissions(manager, handle, db);
    // Permissions that cannot be read count as an error just like missing ones; the later checks
    // still run for this database.
    if (!perms) {
      report.add("error", "Yetki kontrolü: " + db, "Yetkiler doğrulanamadı: " + perms.error());
    } else if (const MssqlPermissions& p = *perms; p.complete()) {
      report.add("ok", "Şema ve veri yetkileri: " + db,
                 "VIEW DEFINITION ve tüm kullanıcı tabloları için SELECT yetkisi mevcut.");
    } else {
      report.add("error", "Eksik yetki: " + db,
                 fmt::format("VIEW DEFINITION: {}; SELECT yetkisi eksik tablo sayısı: {}.",
                             p.view_definition_word(), p.tables_without_select),
                 "Veritabanında VIEW DEFINITION ve yedeklenecek tüm tablolarda SELECT yetkisi verin.");
    }

    if (auto unsupported = check_s1_unsupported_objects(manager, handle, db); !unsupported)
      report.add("error", "Desteklenmeyen şema nesnesi: " + db, unsupported.error(),
                 "Bu nesneleri destekleyen .bak stratejisini kullanın.");

    const std::string q = db::quote_identifier_by_family(db::ServerFlavour::Mssql, db);
    // The LEFT JOINs keep a table that has no matching index, partition or allocation unit rows,
    // and COALESCE turns an empty sum into 0. Pages are 8 KB, so 10 pages count as 81920 bytes.
    // The joins repeat a table once per index, partition and allocation unit, hence
    // COUNT(DISTINCT) for the number of tables.
    auto size = manager.run_query(
        handle,
        fmt::format("SELECT COALESCE(SUM(a.total_pages * 8 * 1024), 0), COUNT(DISTINCT t.object_id) FROM "
                    "{0}.sys.tables t LEFT JOIN {0}.sys.indexes i ON t.object_id = i.object_id LEFT JOIN "
                    "{0}.sys.partitions p ON i.object_id = p.object_id AND i.index_id = p.index_id LEFT JOIN "
                    "{0}.sys.allocation_units a ON p.partition_id = a.container_id WHERE t.is_ms_shipped = 0",
                    q),
        db);
    // An unknown size is a warning, since it affects the disk estimate and not what can be backed
    // up.
    if (!size) {
      report.add("warning", "Boyut tahmini: " + db, "Veritabanı boyutu hesaplanamadı: " + size.error().message());
    } else {
      if (const auto bytes = first_row_i64(*size, 0)) add_estimated_bytes(report, *bytes);
      if (const auto tables = first_row_i64(*size, 1)) add_table_count(report, *tables);
    }
  }
  // Read once after the loop, because the databases share one target directory and the estimate is
  // compared as a whole.
  auto free = free_disk_bytes(options.target_dir);
  if (!free) return dv::unexpected(std::move(free).error());
  report.free_disk_bytes = *free;
  // Stays a warning because the source's page count says little about the size of a compressed
  // script.
  if (report.estimated_bytes > *free)
    report.add("warning", "Disk alanı tahmini",
               fmt::format("Kaynak tablo alanı yaklaşık {} MB; hedef diskte {} MB boş alan var. Script sıkıştırması "
                           "tahmini boyutu değiştirebilir.",
                           megabytes(report.estimated_bytes), megabytes(*free)),
               "Yeterli ek disk alanı ayırın veya yedekleme hedefini değiştirin.");
  return report;
}

}  // namespace dv::backup
