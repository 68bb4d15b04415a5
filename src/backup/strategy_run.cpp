/*
 * Routes a backup request to the driver of its chosen strategy and returns that driver's result
 * unchanged. The client dump and the script backup start straight away from the connection handle.
 * The others also need the stored session settings, which are looked up first, and a failed lookup
 * ends the run before any driver starts.
 */
#include "backup/strategy_run.h"

#include "backup/backup_preflight.h"
#include "backup/client_dump/client_dump.h"
#include "backup/mssql/s2_native_backup.h"
#include "backup/mssql/s3_bacpac_export.h"
#include "backup/mssql/script_backup.h"
#include "backup/ssh_dump.h"
#include "db/manager/manager.h"

namespace dv::backup {

dv::Expected<std::vector<LocalBackupManifest>> run_backup_strategy(const BackupProgressSink& sink,
                                                                   const dv::jobs::JobRegistration& job,
                                                                   dv::db::DbManager& manager,
                                                                   const dv::db::ConnectionHandle& handle,
                                                                   const LocalBackupOptions& options) {
  if (options.strategy == StrategyKind::M1ClientDump) return run_client_dump(sink, job, manager, handle, options);
  if (options.strategy == StrategyKind::S1MssqlScript) return run_s1_script_backup(sink, job, manager, handle, options);
  // Refuses other strategies before the lookup. The final return depends on this: it tests nothing
  // and assumes the SSH dump, so a new strategy needs both an entry here and its own branch below.
  if (options.strategy != StrategyKind::M2SshDump && options.strategy != StrategyKind::S2MssqlBak &&
      options.strategy != StrategyKind::S3MssqlBacpac)
    return dv::unexpected(std::string(kStrategyNotBuilt));
  auto profile = lookup_backup_session_config(manager, handle);
  if (!profile) return dv::unexpected(std::move(profile).error());
  if (options.strategy == StrategyKind::S2MssqlBak)
    return run_s2_native_backup(sink, job, manager, handle, options, *profile);
  if (options.strategy == StrategyKind::S3MssqlBacpac)
    return run_s3_bacpac_export(sink, job, manager, handle, options, *profile);
  return run_m2_ssh_dump(sink, job, handle, options, *profile);
}

}  // namespace dv::backup
