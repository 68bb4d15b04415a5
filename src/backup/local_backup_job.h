// The local backup job: started by start_local_backup, it runs the strategy
// while progress goes to the page and ends with "local-backup-complete".
#pragma once

#include <memory>
#include <string>

#include "backup/backup_options.h"
#include "core/event_sink.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "core/runtime.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

// Checks the request and the strategy's preflight (only its outright
// failure refuses; a report of errors still starts the job), registers the
// job under a new id and starts it on RUNTIME, then answers the id. The job
// is registered before the answer, so a cancel that follows it always finds
// the job.
dv::Expected<std::string> start_local_backup(std::shared_ptr<dv::db::DbManager> manager,
                                             std::shared_ptr<dv::EventSink> events, dv::db::ConnectionHandle handle,
                                             LocalBackupOptions options, dv::Runtime& runtime = dv::Runtime::global());

// The job's body: the run, then its outcome as "local-backup-complete". The
// job leaves the registry before the event: a cancel that came before that
// makes a finished run report "İptal edildi.", one after it is refused.
void run_local_backup_job(dv::jobs::JobRegistration job, dv::EventSink& events, dv::db::DbManager& manager,
                          const dv::db::ConnectionHandle& handle, const LocalBackupOptions& options);

}  // namespace dv::backup
