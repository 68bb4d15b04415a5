/*
 * Validates a backup request in the caller, then hands the run to the runtime under a fresh job id
 * that the caller gets back at once. The spawned task owns all it needs, and its outcome, good or
 * bad, leaves as one closing event.
 */
#include "backup/local_backup_job.h"

#include "backup/backup_preflight.h"
#include "backup/strategy_run.h"
#include "core/json/writer.h"
#include "db/manager/manager.h"
#include "db/session_id.h"

DV_JSON_INSTANTIATE(dv::backup::LocalBackupResult);

namespace dv::backup {

void run_local_backup_job(dv::jobs::JobRegistration job, dv::EventSink& events, dv::db::DbManager& manager,
                          const dv::db::ConnectionHandle& handle, const LocalBackupOptions& options) {
  const BackupProgressSink sink = event_progress_sink(events);
  auto run = dv::run_catching([&] { return run_backup_strategy(sink, job, manager, handle, options); });
  // finish() is called whatever the run gave, since it stands first in the condition. A run that
  // failed keeps its own error; only a successful one is turned into the cancelled text, and its
  // manifests are then not reported.
  if (!job.finish() && run) run = dv::unexpected(std::string("İptal edildi."));
  LocalBackupResult result;
  result.job_id = job.id();
  result.success = run.has_value();
  if (run) {
    result.manifests = std::move(*run);
  } else {
    result.errors.push_back(std::move(run).error());
  }
  events.emit("local-backup-complete", dv::json::write(result));
}

dv::Expected<std::string> start_local_backup(std::shared_ptr<dv::db::DbManager> manager,
                                             std::shared_ptr<dv::EventSink> events, dv::db::ConnectionHandle handle,
                                             LocalBackupOptions options, dv::Runtime& runtime) {
  auto checked = validate_local_backup_request(*manager, handle, options);
  if (!checked) return dv::unexpected(std::move(checked).error());
  std::string id = dv::db::new_uuid_v4();
  // The closure holds the shared pointers because the job's body takes plain references, which
  // must outlast this function. It is mutable so that the registration can be moved out of it.
  runtime.spawn([job = dv::jobs::register_job(id), manager = std::move(manager), events = std::move(events),
                 handle = std::move(handle), options = std::move(options)]() mutable {
    run_local_backup_job(std::move(job), *events, *manager, handle, options);
  });
  return id;
}

}  // namespace dv::backup
