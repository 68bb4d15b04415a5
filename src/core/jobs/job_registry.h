// The process-wide registry of running long jobs: a job id maps to the job's
// cancellation flag while the job runs. A cancel request sets the flag; the
// job looks at it at its own checkpoints and ends itself there. The registry
// holds nothing else about a job.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace dv::jobs {

// A registered job's id and its share of the flag. The job owns it for its
// whole run; however the job ends (or its task is dropped unrun), releasing
// it removes the id from the registry. Moved into the job's task, never
// copied.
//
//   std::string id = dv::db::new_uuid_v4();
//   runtime.spawn([job = dv::jobs::register_job(id)]() mutable {
//     for (const auto& step : steps) {
//       if (job.cancelled()) return end(job.id(), "cancelled");
//       run(step);
//     }
//     end(job.id(), job.finish() ? "completed" : "cancelled");
//   });
//   return id;  // the cancel command calls cancel_registered_job(id)
class JobRegistration {
 public:
  JobRegistration(std::string id, std::shared_ptr<std::atomic<bool>> flag);
  JobRegistration(JobRegistration&& other) noexcept = default;
  JobRegistration& operator=(JobRegistration&&) = delete;
  JobRegistration(const JobRegistration&) = delete;
  ~JobRegistration();

  const std::string& id() const { return id_; }
  // Takes no lock.
  bool cancelled() const { return flag_ && flag_->load(std::memory_order_acquire); }

  // The job's last checkpoint: takes its id out of the registry, under the
  // lock a cancel takes, so that a cancel either comes first (false: the job
  // reports its cancellation) or finds no job (true: the job may succeed).
  bool finish();

 private:
  std::string id_;
  std::shared_ptr<std::atomic<bool>> flag_;  // null once moved from
  bool finished_ = false;
};

// Enters ID with a new flag (false). An older entry of the same id is
// replaced: its job keeps its flag, but no cancel reaches it any more.
JobRegistration register_job(std::string id);

// Sets the flag of the job registered as ID; false when there is none.
bool cancel_registered_job(std::string_view id);

// Whether a job of that id is registered now.
bool is_job_registered(std::string_view id);

}  // namespace dv::jobs
