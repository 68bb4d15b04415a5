// The full backup: start_full_backup answers a job id at once; the job
// packs each requested database into one .dbpack file and ends with one
// "job-progress" {jobId, status, message} after it has left the registry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "core/error_text.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "core/runtime.h"
#include "db/connection_handle.h"
#include "dbpack/pack_records.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::dbpack {

struct FullBackupRequest {
  dv::db::ConnectionHandle handle;
  std::vector<std::string> databases;
  std::string out_path;
  PackOptions options;  // the defaults when the request gave none
  bool overwrite = true;  // false: a file at out_path refuses the backup
};

// How the job ended, as its last event tells.
struct FullBackupOutcome {
  std::string status;                  // "completed", "failed" or "cancelled"
  std::optional<std::string> message;  // null when completed
};

// The job's body; each standard-error line goes to ERROR_LINE as well. The
// registration is released before the closing event.
void run_full_backup_job(dv::jobs::JobRegistration job, dv::EventSink& events, dv::db::DbManager& manager,
                         const FullBackupRequest& request, unsigned deflate_threads = 0);

// Registers the job under a new id, starts it on RUNTIME and answers the id;
// refuses at once an out_path that is no file to create or replace.
dv::Expected<std::string, dv::ErrorText> start_full_backup(std::shared_ptr<dv::db::DbManager> manager,
                                                           std::shared_ptr<dv::EventSink> events, FullBackupRequest request,
                                                           dv::Runtime& runtime = dv::Runtime::global());

}  // namespace dv::dbpack
