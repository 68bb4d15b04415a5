// The restore of a pack onto a session: start_restore answers a job id at
// once; the job reads the pack, checks every member it lists, refuses
// databases that already exist unless asked to run over them, then runs the
// plan's steps with a "job-progress" event each, and ends with one
// {jobId, status, message} after it has left the registry.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "core/runtime.h"
#include "db/connection_handle.h"
#include "dbpack/restore_options.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::dbpack {

inline constexpr std::string_view kRestoreCancelledText = "Geri yükleme işlemi iptal edildi";

struct RestoreRequest {
  dv::db::ConnectionHandle handle;
  std::string pack_path;
  RestoreOptions options;
};

// A plan walked to its end, or to the first failure with stopOnError.
struct RestoreOutcome {
  std::vector<std::string> failures;  // "Adım '{}' başarısız: {}", in step order
  std::size_t completed = 0;
  std::size_t total = 0;
  bool success() const { return failures.empty(); }
};

// The restore itself; a failure before or between steps answers its text.
dv::Expected<RestoreOutcome> restore_dbpack(const dv::jobs::JobRegistration& job, dv::EventSink& events,
                                            dv::db::DbManager& manager, const RestoreRequest& request);

// The job's body: the registration is released before the closing event.
void run_restore_job(dv::jobs::JobRegistration job, dv::EventSink& events, dv::db::DbManager& manager,
                     const RestoreRequest& request);

// Registers the job under a new id, starts it on RUNTIME and answers the id.
std::string start_restore(std::shared_ptr<dv::db::DbManager> manager, std::shared_ptr<dv::EventSink> events,
                          RestoreRequest request, dv::Runtime& runtime = dv::Runtime::global());

}  // namespace dv::dbpack
