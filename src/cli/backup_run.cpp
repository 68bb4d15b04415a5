/*
 * Runs one backup in two stages, the preflight and then the strategy. Findings and progress go to
 * the error stream, and the first stage that fails ends the run with a CliError.
 */
#include "cli/backup_run.h"

#include <fmt/format.h>

#include "backup/backup_preflight.h"
#include "backup/strategy_run.h"

namespace dv::cli {

std::string progress_line(const dv::backup::LocalBackupProgress& p) {
  return fmt::format("[{}/{}] {} / {} \u2014 {} rows, {} bytes, {:.1f} bytes/s, ETA {}s", p.db_done, p.db_total,
                     p.database, p.table, p.rows_done, p.bytes_done, p.bytes_per_sec, p.eta_secs);
}

dv::Expected<std::vector<dv::backup::LocalBackupManifest>, CliError> run_backup(
    dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle, const dv::backup::LocalBackupOptions& options,
    const dv::jobs::JobRegistration& job, ConsoleStream& err) {
  auto report = dv::backup::validate_local_backup_request(manager, handle, options);
  if (!report) return dv::unexpected(CliError{5, "Yedekleme ön kontrolü başarısız: " + report.error()});
  // Printed before can_proceed is tested, so a refusal comes with the findings behind it.
  for (const auto& c : report->checks) err.line(fmt::format("[{}] {}: {}", c.level, c.title, c.message));
  if (!report->can_proceed) return dv::unexpected(CliError{5, "Ön kontrol başarısız; yedekleme başlatılmadı."});
  // Holds err by reference, so it must not be used after this function returns. It reports success
  // every time, so printing never stops a backup.
  const dv::backup::BackupProgressSink print = [&err](const dv::backup::LocalBackupProgress& p) -> dv::Expected<void> {
    err.line(progress_line(p));
    return {};
  };
  auto manifests = dv::backup::run_backup_strategy(print, job, manager, handle, options);
  if (!manifests) return dv::unexpected(CliError{6, "Yedekleme başarısız: " + manifests.error()});
  return std::move(*manifests);
}

}  // namespace dv::cli
