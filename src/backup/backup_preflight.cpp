/*
 * Checks a local backup request and the server, grants and disk behind it before the job starts.
 * validate_local_backup_request refuses malformed requests and a strategy that doesn't fit the
 * engine, then backup_preflight branches by strategy. The checks share one BackupPreflightReport,
 * to which they add findings marked ok, warning or error along with size totals. A finding about
 * the environment goes into the report, whereas an unexpected result means that no report could be
 * made. Sizes must be gathered before add_disk_check, which compares them with the free space.
 */
#include "backup/backup_preflight.h"

#include <algorithm>

#include <fmt/format.h>

#include "backup/backup_paths.h"
#include "backup/free_disk.h"
#include "backup/grant_lines.h"
#include "backup/mssql/cell_integers.h"
#include "backup/mssql/s2_s3_preflight.h"
#include "backup/mssql/script_preflight.h"
#include "backup/ssh_preflight.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

// Compiles the report's JSON conversion here, once.
DV_JSON_INSTANTIATE(dv::backup::BackupPreflightReport);

namespace dv::backup {

namespace {

// Folds a failed query and a cell without a usable number into one empty result, so callers choose
// their own fallback.
std::optional<std::int64_t> first_cell(const dv::db::DbResult<dv::db::QueryResult>& r, std::size_t column) {
  return r ? first_row_i64(*r, column) : std::nullopt;
}

// Database names come from the request, so they are quoted as literals before being joined into
// the catalogue queries.
std::string schema_literal(const std::string& database) {
  return dv::db::quote_literal_doubled(dv::db::ServerFlavour::Mysql, database);
}

// The privileges a client dump needs, in the order the checks name them.
const std::vector<std::string> kDumpPrivileges = {"SELECT", "SHOW VIEW", "TRIGGER", "EVENT", "LOCK TABLES"};

// SHOW GRANTS read once a preflight, by whichever check needs it first.
class GrantReading {
 public:
  // Keeps references only: the manager and the handle must outlive this object.
  GrantReading(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle)
      : manager_(manager), handle_(handle) {}
  const dv::db::DbResult<dv::db::QueryResult>& result() {
    // A failure is kept as well, so SHOW GRANTS is not tried again and later checks see the same
    // outcome. The returned reference lives as long as this object.
    if (!result_) result_.emplace(manager_.run_query(handle_, "SHOW GRANTS FOR CURRENT_USER()", std::nullopt));
    return *result_;
  }
  // The lines, or none when the query failed.
  std::optional<GrantLines> lines() {
    // Reuses the stored result but builds the lines anew on each call.
    const auto& r = result();
    if (!r) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& row : r->rows)
      for (const auto& cell : row)
        if (const auto* t = std::get_if<std::string>(&cell)) texts.push_back(*t);
    return GrantLines(texts);
  }

 private:
  dv::db::DbManager& manager_;
  const dv::db::ConnectionHandle& handle_;
  std::optional<dv::db::DbResult<dv::db::QueryResult>> result_;
};

// MISSING privileges, once: the check a database the user may not see
// added already stands for the same finding of the grant check.
void add_missing_privileges(BackupPreflightReport& report, const std::string& missing) {
  // Duplicates are found by comparing the whole text, so callers must pass the names in the same
  // order and joined by the same ", "; otherwise the same finding shows up twice.
  const std::string message = "Yedekleme için gerekli yetkiler eksik: " + missing;
  for (const auto& c : report.checks)
    if (c.title == "Eksik Yetkiler" && c.message == message) return;
  report.add("error", "Eksik Yetkiler", message,
             "GRANT " + missing + " ON *.* TO 'kullanici'@'host'; komutuyla yetkileri ekleyin.");
}

// Searches the joined text of all grants for each privilege name, whatever object the grant is on.
// The question for one particular database is put to GrantLines in check_databases_exist.
void check_grants(GrantReading& reading, BackupPreflightReport& report) {
  const auto& grants = reading.result();
  if (!grants) {
    // Only a warning, since unreadable grants don't prove that a privilege is missing.
    report.add("warning", "Yetki Kontrolü Başarısız", "SHOW GRANTS çalıştırılamadı: " + grants.error().message(),
               "Yedekleme devam edecek ancak bazı nesneler atlanabilir.");
    return;
  }
  std::string text;
  bool first = true;
  for (const auto& row : grants->rows)
    for (const auto& cell : row)
      if (const auto* t = std::get_if<std::string>(&cell)) {
        // The space keeps the last word of one cell from running into the first of the next.
        if (!first) text += ' ';
        // Upper case, because the names searched for below are written that way.
        text += dv::text::to_upper_text(*t);
        first = false;
      }
  const bool all = text.find("ALL PRIVILEGES") != std::string::npos;
  std::string missing;
  for (const std::string& privilege : kDumpPrivileges) {
    // With "GRANT SELECT, TRIGGER ON ..." as the only grant, missing ends up as "SHOW VIEW, EVENT,
    // LOCK TABLES"; ALL PRIVILEGES skips every name and leaves it empty.
    if (all || text.find(privilege) != std::string::npos) continue;
    if (!missing.empty()) missing += ", ";
    missing += privilege;
  }
  if (missing.empty()) {
    report.add("ok", "Kullanıcı Yetkileri", "Gerekli tüm yetkiler mevcut.");
  } else {
    add_missing_privileges(report, missing);
  }
}

// The base tables' bytes and count in the catalogue; a failed query adds
// nothing.
void add_table_sizes(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                     const LocalBackupOptions& options, BackupPreflightReport& report) {
  for (const auto& db : options.databases) {
    // SUM over no rows is NULL, so COALESCE makes a database without base tables count as 0 bytes.
    auto size = manager.run_query(handle,
                                  "SELECT COALESCE(SUM(DATA_LENGTH + INDEX_LENGTH), 0), COUNT(*) FROM "
                                  "information_schema.TABLES WHERE TABLE_SCHEMA = " +
                                      schema_literal(db) + " AND TABLE_TYPE = 'BASE TABLE'",
                                  std::nullopt);
    // Adds to the report's totals, so calling this twice on one report would double the estimate.
    if (const auto bytes = first_cell(size, 0)) report.estimated_bytes += static_cast<std::uint64_t>(*bytes);
    if (const auto tables = first_cell(size, 1)) report.table_count += static_cast<std::uint32_t>(*tables);
  }
}

// A database the server does not have is refused here, before any folder of
// the run exists; one that cannot be looked up is left to the run. The
// catalogue shows a user only the databases it holds grants on: one it
// does not see, whose grants miss what the dump needs, may well exist.
void check_databases_exist(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                           const LocalBackupOptions& options, GrantReading& grants, BackupPreflightReport& report) {
  for (const auto& db : options.databases) {
    auto found = manager.run_query(
        handle, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " + schema_literal(db),
        std::nullopt);
    if (!found) {
      report.add("warning", "Veritabanı Kontrolü Başarısız",
                 fmt::format("'{}' veritabanı denetlenemedi: {}", db, found.error().message()));
    } else if (first_cell(found, 0).value_or(0) == 0) {
      // Reached when the count is 0 or can't be read. If the grants show a gap for this database,
      // the missing privileges are reported instead of its absence. If the grants themselves could
      // not be read, missing stays empty and the database is reported as not found.
      const auto lines = grants.lines();
      const auto missing = lines ? lines->missing_on(db, kDumpPrivileges) : std::vector<std::string>{};
      if (!missing.empty()) {
        add_missing_privileges(report, dv::text::join_texts(missing, ", "));
      } else {
        report.add("error", "Veritabanı Bulunamadı", fmt::format("'{}' veritabanı sunucuda yok.", db),
                   "Veritabanı adını denetleyin.");
      }
    }
  }
}

// Runs the checks for M1ClientDump. The order matters twice: the database check comes before the
// general grant check so that the latter can drop a repeated finding, and the table sizes come
// before the disk check that relies on them.
dv::Expected<BackupPreflightReport> preflight_client_dump(dv::db::DbManager& manager,
                                                          const dv::db::ConnectionHandle& handle,
                                                          const LocalBackupOptions& options) {
  BackupPreflightReport report;
  GrantReading grants(manager, handle);
  check_databases_exist(manager, handle, options, grants, report);
  check_grants(grants, report);
  for (const auto& db : options.databases) {
    auto myisam = manager.run_query(
        handle,
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + schema_literal(db) +
            " AND ENGINE = 'MyISAM'",
        std::nullopt);
    const auto count = first_cell(myisam, 0);
    // A failed count adds no finding, as this check only warns.
    if (count && *count > 0)
      report.add("warning", "MyISAM Tabloları: " + db,
                 fmt::format("{} adet MyISAM tablosu bulundu. Bu tablolar InnoDB snapshot'una dahil değildir; "
                             "tutarlılık garantisi verilmez.",
                             *count),
                 "MyISAM tablolarını InnoDB'ye dönüştürmeyi düşünün.");
  }
  add_table_sizes(manager, handle, options, report);
  auto free = free_disk_bytes(options.target_dir);
  // Unlike a failed query above, unknown free space ends the preflight without a report.
  if (!free) return dv::unexpected(std::move(free).error());
  add_disk_check(report, *free);
  // Brings the request into 1 to 8: 0 becomes 1, 12 becomes 8. The warning below names this
  // number, not the one requested.
  const std::uint32_t parallel = options.parallel_tables == 0 ? 1 : std::min<std::uint32_t>(options.parallel_tables, 8);
  // The grants are parsed only when tables are read in parallel, since a single reader doesn't
  // need the RELOAD check.
  const auto lines = parallel > 1 ? grants.lines() : std::nullopt;
  // The two warnings exclude each other: without RELOAD the tables are read in turn, so the note
  // on extra disk space would not apply. Unreadable grants leave lines empty and lead to the
  // second warning.
  if (lines && !lines->global("RELOAD"))
    report.add("warning", "Paralel Okuma Kilidi",
               "Aynı anda okunan tabloların tek tutarlı okumayı paylaşması için kısa bir genel kilit gerekir (RELOAD "
               "yetkisi); bu yetki olmadan tablolar tek tutarlı okumada sırayla yedeklenecek.",
               "GRANT RELOAD ON *.* TO 'kullanici'@'host'; komutuyla yetkiyi ekleyin.");
  else if (parallel > 1)
    report.add("warning", "Paralel Tablo Yedekleme",
               fmt::format("{} tablo aynı anda okunacak. Her tablo için geçici dosya oluşur; tahmini veri boyutu {} "
                           "MB kadar ek disk alanı gerekebilir.",
                           parallel, megabytes(report.estimated_bytes)),
               "Disk alanı sınırlıysa paralel tablo sayısını 1 yapın.");
  return report;
}

}  // namespace

// Expects estimated_bytes to be complete. A third of the estimate is enough: for 900 MB, 300 MB
// free passes and 299 MB is an error. The separate test for 0 matters when the estimate is below 3
// bytes, where the division gives 0 and no free value is smaller.
void add_disk_check(BackupPreflightReport& report, std::uint64_t free) {
  report.free_disk_bytes = free;
  // A full disk takes not even the dump's first line, however small the estimate.
  if (free == 0 || free < report.estimated_bytes / 3) {
    report.add("error", "Yetersiz Disk Alanı",
               fmt::format("Hedef diskte yeterli alan yok. Boş alan: {} MB, tahmini yedek boyutu: {} MB.",
                           megabytes(free), megabytes(report.estimated_bytes)),
               "Farklı bir hedef klasör seçin veya disk temizliği yapın.");
  } else {
    report.add("ok", "Disk Alanı", fmt::format("Boş alan: {} MB — Yeterli görünüyor.", megabytes(free)));
  }
}

// Replaces the manager's answer with one fixed message whenever the session has no configuration
// to give.
dv::Expected<dv::profiles::SessionConfig> lookup_backup_session_config(dv::db::DbManager& manager,
                                                                       const dv::db::ConnectionHandle& handle) {
  auto profile = manager.get_session_config(handle.session_id);
  if (!profile) return dv::unexpected(std::string("Oturum yapılandırması bulunamadı."));
  return std::move(*profile);
}

// Doesn't repeat the request checks, so call it through validate_local_backup_request unless they
// have already been made.
dv::Expected<BackupPreflightReport> backup_preflight(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                                     const LocalBackupOptions& options) {
  switch (options.strategy) {
    case StrategyKind::M1ClientDump:
      return preflight_client_dump(manager, handle, options);
    case StrategyKind::M2SshDump: {
      auto profile = lookup_backup_session_config(manager, handle);
      if (!profile) return dv::unexpected(std::move(profile).error());
      // Refused outright rather than listed as a finding, because the request itself has to
      // change.
      if (options.compression != BackupCompression::Gzip)
        return dv::unexpected(std::string("M2 SSH dump stratejisi yalnızca gzip sıkıştırmasını destekliyor."));
      // Returns early because the SSH check below dereferences the SSH settings. The report holds
      // this single error, with sizes and disk space left unset.
      if (!profile->ssh) {
        BackupPreflightReport report;
        report.add("error", "SSH Yapılandırması Eksik", "M2 stratejisi için SSH bağlantısı yapılandırılmalıdır.",
                   "Oturum ayarlarından SSH bağlantısını etkinleştirin.");
        return report;
      }
      BackupPreflightReport report;
      GrantReading grants(manager, handle);
      check_databases_exist(manager, handle, options, grants, report);
      check_ssh_and_dump_tool(*profile->ssh, report);
      // The session reaches the same server: its catalogue gives the
      // analysis the size and count of what the dump will read.
      add_table_sizes(manager, handle, options, report);
      auto free = free_disk_bytes(options.target_dir);
      if (!free) return dv::unexpected(std::move(free).error());
      // Free space is recorded and shown here without being compared with the estimate, so
      // add_disk_check is not used.
      report.free_disk_bytes = *free;
      report.add("ok", "Yerel Disk Alanı", fmt::format("Boş alan: {} MB", megabytes(*free)));
      return report;
    }
    case StrategyKind::S1MssqlScript:
      return preflight_s1(manager, handle, options);
    case StrategyKind::S2MssqlBak:
      return preflight_s2(manager, handle, options);
    case StrategyKind::S3MssqlBacpac: {
      // Of the SQL Server strategies, only this one is handed the session's configuration, so a
      // failed lookup ends it here.
      auto profile = lookup_backup_session_config(manager, handle);
      if (!profile) return dv::unexpected(std::move(profile).error());
      return preflight_s3(manager, handle, options, *profile);
    }
    // The enumerators all have a case above; this answers any other value.
    default:
      return dv::unexpected(std::string(kStrategyNotBuilt));
  }
}

// The entry point for a request as it arrives. Checks that need only the request come first, so an
// obvious mistake is reported without querying the server.
dv::Expected<BackupPreflightReport> validate_local_backup_request(dv::db::DbManager& manager,
                                                                  const dv::db::ConnectionHandle& handle,
                                                                  const LocalBackupOptions& options) {
  if (options.databases.empty()) return dv::unexpected(std::string("Yedeklenecek en az bir veritabanı seçin."));
  // Trimming serves the test alone; a folder name with spaces around it is passed on unchanged.
  if (dv::text::trim_white_space(options.target_dir).empty())
    return dv::unexpected(std::string("Yedekleme hedef klasörü boş olamaz."));
  if (auto paths = check_backup_path_template(options.target_dir, options.path_template); !paths)
    return dv::unexpected(std::move(paths).error());
  if (options.verify_after)
    return dv::unexpected(std::string("Yerel SQL yedeği için sonradan doğrulama henüz desteklenmiyor."));
  if (options.encryption_password)
    return dv::unexpected(std::string("Yerel SQL yedeği şifrelemesi henüz desteklenmiyor."));
  auto kind = manager.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  // The strategy's family must match the engine: S2MssqlBak on a Mysql session gives false and is
  // refused below, as is M1ClientDump on an Mssql one.
  const bool fits = is_sql_server(options.strategy) ? *kind == dv::profiles::EngineKind::Mssql
                                                    : *kind == dv::profiles::EngineKind::Mysql;
  if (!fits) return dv::unexpected(std::string("Seçilen yedekleme stratejisi bu veritabanı motorunu desteklemiyor."));
  return backup_preflight(manager, handle, options);
}

}  // namespace dv::backup
