/*
 * Builds the report a user sees before a native backup or a bacpac export starts. Problems that
 * concern the whole run, such as a missing setting, an unreachable transfer folder or an unusable
 * SqlPackage, end the check with an error. Problems of a single database become entries in the
 * report, and the loop goes on to the next one. Database sizes and table counts are added up along
 * the way, and the size total is compared with the free space at the end.
 */
#include "backup/mssql/s2_s3_preflight.h"

#include <fmt/format.h>

#include "backup/backup_preflight.h"
#include "backup/free_disk.h"
#include "backup/mssql/backup_setting.h"
#include "backup/mssql/cell_integers.h"
#include "backup/mssql/names.h"
#include "backup/mssql/preflight_readings.h"
#include "backup/mssql/s2_probes.h"
#include "backup/mssql/s3_sqlpackage.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;
using dv::db::CellValue;

// The server sums the pages as bigint: in the column's own int the product
// overflows from 2 GiB of files on.
constexpr std::string_view kS2SizeSql =
    "SELECT COALESCE(SUM(CAST(size AS bigint)), 0) * 8192, (SELECT COUNT(*) FROM sys.tables WHERE is_ms_shipped = 0) "
    "FROM sys.database_files";

// The name is quoted once, as an identifier, and placed before both catalog views, so the query
// names its database itself. Sizes are counted in pages of 8192 bytes: 128 pages give 1048576
// bytes, or 1 MiB. Tables shipped with SQL Server are left out of the count.
std::string s3_size_sql(const std::string& database) {
  const std::string q = db::quote_identifier_by_family(db::ServerFlavour::Mssql, database);
  return fmt::format(
      "SELECT COALESCE(SUM(CAST(size AS bigint)), 0) * 8192, (SELECT COUNT(*) FROM {}.sys.tables WHERE is_ms_shipped "
      "= 0) FROM {}.sys.database_files",
      q, q);
}

// Null when there is no row or the row is too short. The pointer leads into R, so it must not
// outlive the result.
const CellValue* first_row_cell(const dv::db::QueryResult& r, std::size_t i) {
  if (r.rows.empty() || r.rows.front().size() <= i) return nullptr;
  return &r.rows.front()[i];
}

// HAS_PERMS_BY_NAME answers 1, 0 or NULL. Only an integer 1 or a true boolean counts as granted;
// NULL, an empty result or another cell type reads as not granted, so an unclear answer ends up as
// an error entry.
bool granted(const dv::db::QueryResult& r) {
  const CellValue* c = first_row_cell(r, 0);
  if (!c) return false;
  if (const auto* i = std::get_if<std::int64_t>(c)) return *i == 1;
  if (const auto* b = std::get_if<bool>(c)) return *b;
  return false;
}

}  // namespace

// Settings, compression and the transfer probe come before the first query, so a run that cannot
// work stops without asking the server about its databases. A returned report does not mean that
// all is well: a missing permission or a failed query is found in its checks.
dv::Expected<BackupPreflightReport> preflight_s2(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                 const LocalBackupOptions& options) {
  const auto profile = manager.get_session_config(handle.session_id);
  auto server_dir = require_backup_setting(options.mssql_server_backup_dir, kServerBackupDirLabel);
  if (!server_dir) return Fail{std::move(server_dir).error()};
  if (options.compression != BackupCompression::None)
    return Fail{std::string(
        "S2, SQL Server'ın ürettiği yerel .bak biçimini kullanır; sıkıştırma seçeneğini 'Yok' yapın.")};
  // The session profile matters only to SFTP, which needs its SSH settings; the share probe works
  // from the options alone.
  auto probe = options.mssql_backup_transfer == MssqlBackupTransfer::Sftp
                   ? probe_sftp_transfer(*server_dir, options, profile)
                   : probe_smb_transfer(*server_dir, options);
  if (!probe) return Fail{std::move(probe).error()};
  auto free = free_disk_bytes(options.target_dir);
  if (!free) return Fail{std::move(free).error()};
  BackupPreflightReport report;
  report.free_disk_bytes = *free;
  report.add("ok", "Yerel hedef", fmt::format("Yedeklerin yazılacağı yerel diskte {} MB boş alan var.", megabytes(*free)));
  report.checks.push_back(probe->check);
  for (const auto& db : options.databases) {
    const std::string title = "BACKUP DATABASE yetkisi: " + db;
    // DB_NAME() is the database the query runs in, so the answer belongs to the right one only
    // because db is passed along with the text. The size query below relies on the same argument.
    auto perm = manager.run_query(handle, "SELECT HAS_PERMS_BY_NAME(DB_NAME(), 'DATABASE', 'BACKUP DATABASE')", db);
    if (!perm) {
      report.add("error", title, "Yetki kontrolü yapılamadı: " + perm.error().message());
      continue;
    }
    if (!granted(*perm)) {
      report.add("error", title, "Bu veritabanı için BACKUP DATABASE yetkisi doğrulanamadı.",
                 "Veritabanı sahibi/yedekleme operatörü yetkisi veya uygun BACKUP DATABASE izni verin.");
      continue;
    }
    report.add("ok", title, "Yedekleme izni mevcut.");
    auto size = manager.run_query(handle, std::string(kS2SizeSql), db);
    if (!size) {
      // An unread size is a warning, since the backup itself does not need it. The database is
      // then missing from the total, as is one skipped above for its permission, so the space
      // comparisons after the loop may work with too low a figure.
      report.add("warning", "Boyut tahmini: " + db, "Veritabanı boyutu okunamadı: " + size.error().message());
      continue;
    }
    if (const auto bytes = first_row_i64(*size, 0)) add_estimated_bytes(report, *bytes);
    if (const auto tables = first_row_i64(*size, 1)) add_table_count(report, *tables);
  }
  if (report.estimated_bytes > *free)
    report.add("warning", "Disk alanı tahmini",
               fmt::format("Kaynak veritabanı dosyaları yaklaşık {} MB; yedek sıkıştırması bilinmediğinden boş alan {} "
                           "MB.",
                           megabytes(report.estimated_bytes), megabytes(*free)),
               "Yedek başlamadan önce yeterli ek disk alanı ayırın.");
  // Zero means that the share was not measured, which is what the SFTP probe returns; without this
  // test each SFTP run with a known size would get a warning about a share it does not use.
  if (probe->share_free_bytes != 0 && report.estimated_bytes > probe->share_free_bytes)
    report.add("warning", "SMB/UNC alanı tahmini",
               fmt::format("Kaynak veritabanı dosyaları yaklaşık {} MB; paylaşım bağlama noktasında {} MB boş alan "
                           "var. .bak boyutu SQL Server sıkıştırma ayarlarına göre değişebilir.",
                           megabytes(report.estimated_bytes), megabytes(probe->share_free_bytes)),
               "SQL Server'ın yedek dizininde yeterli boş alan olduğundan emin olun.");
  return report;
}

// SqlPackage is probed first, since no export can run without it. Unlike the native branch, a
// database that lacks permissions still has its size read, so the totals cover it, and the free
// space is read only after the loop. If that last reading fails, the error replaces the whole
// report.
dv::Expected<BackupPreflightReport> preflight_s3(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                 const LocalBackupOptions& options,
                                                 const dv::profiles::SessionConfig&) {
  auto program = probe_sqlpackage(options.mssql_sqlpackage_path);
  if (!program) return Fail{std::move(program).error()};
  BackupPreflightReport report;
  report.add("ok", "SqlPackage", fmt::format("SqlPackage kullanılabilir: {} ({}).", program->path, program->version));
  for (const auto& db : options.databases) {
    const std::string title = "BACPAC kaynak yetkileri: " + db;
    auto perm = query_mssql_permissions(manager, handle, db);
    if (!perm) {
      report.add("error", title, "SQL Server yetkileri doğrulanamadı: " + perm.error());
    } else if (const MssqlPermissions& p = *perm; p.complete()) {
      report.add("ok", title, "VIEW DEFINITION ve tüm kullanıcı tablolarında SELECT yetkisi mevcut.");
    } else {
      report.add("error", title,
                 fmt::format("VIEW DEFINITION: {}; SELECT izni olmayan tablo sayısı: {}.",
                             p.view_definition_word(), p.tables_without_select),
                 "SqlPackage dışa aktarım hesabına veritabanı şema görünürlüğü ve tüm kullanıcı tablolarında SELECT "
                 "izni verin.");
    }
    // A failure here costs only the estimate: the permission entry added above stays in the
    // report.
    auto size = manager.run_query(handle, s3_size_sql(db), db);
    if (!size) {
      report.add("warning", "Boyut tahmini: " + db, "Veritabanı boyutu hesaplanamadı: " + size.error().message());
      continue;
    }
    if (const auto bytes = first_row_i64(*size, 0)) add_estimated_bytes(report, *bytes);
    if (const auto tables = first_row_i64(*size, 1)) add_table_count(report, *tables);
  }
  auto free = free_disk_bytes(options.target_dir);
  if (!free) return Fail{std::move(free).error()};
  report.free_disk_bytes = *free;
  // Source file sizes stand in for the size of the bacpac, which is unknown before the export.
  // With 5000 MB of files and 4000 MB free this adds a warning, not an error.
  if (report.estimated_bytes > *free)
    report.add("warning", "Disk alanı",
               fmt::format("Veritabanı dosyaları yaklaşık {} MB; hedef diskte {} MB boş alan var. BACPAC boyutu "
                           "değişebilir.",
                           megabytes(report.estimated_bytes), megabytes(*free)),
               "BACPAC üretimi ve SqlPackage geçici dosyaları için yeterli alan ayırın.");
  return report;
}

}  // namespace dv::backup
