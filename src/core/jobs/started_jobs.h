// Jobs a page starts in one call and runs, or feeds in parts, in later calls
// by id: a dump written to its file, an export fed in parts. They are long
// jobs like the others: while open, the id is in the job registry with its
// cancellation flag, and the work they run reports through an EventSink.
//
// Owner: the table owns each open job's work (a file being written, say)
// from start to end; a run borrows it, alone, for one call. Bound: at most
// started_limits().open jobs of every kind together are open; the next
// start is refused naming the bound. End: a job ends when its run ends (not
// kept), when it is cancelled while it waits, when it has waited
// started_limits().idle without a run, or, for one whose starter ties it to
// its page's socket, when that socket closes. Ending drops the work: what it
// leaves behind (a temporary file) goes with it, and the id leaves the
// registry.
//
//   StartedJobs<ScriptFile> dumps("Döküm işi");
//   // start: the bound is checked before the file is opened
//   auto id = dumps.start(new_uuid_v4(), [&] { return open_file(path); });
//   // run: taken once; a second run, at once or later, is refused
//   auto run = dumps.take(*id);
//   if (!run) return unexpected(run.error());  // "Döküm işi zaten çalışıyor: …"
//   write(run->work(), [&] { return run->cancelled(); });
//   // the job ends as RUN goes; run->keep() instead leaves it open for the
//   // next part, and its idle time starts again
//   dumps.cancel(*id);  // waiting: ends now; running: its flag is set
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"

namespace dv::jobs {

struct StartedLimits {
  std::size_t open = 64;  // of every kind together
  std::chrono::milliseconds idle = std::chrono::minutes(10);
};

StartedLimits started_limits();
// For tests, which cannot wait the idle time out.
void set_started_limits(StartedLimits limits);

// The jobs open now, of every kind.
std::size_t started_job_count();

namespace detail {

struct StartedEntry {
  const void* kind = nullptr;
  std::string id;
  std::shared_ptr<void> work;  // null while it is being opened
  std::optional<JobRegistration> job;
  bool running = false;
  std::chrono::steady_clock::time_point idle_since;
  std::vector<std::function<void()>> on_end;
};

enum class Taken { ok, unknown, running, cancelled };

using OpenWork = std::function<dv::Expected<std::shared_ptr<void>, dv::ErrorText>()>;

dv::Expected<void, dv::ErrorText> start(const void* kind, std::string id, const OpenWork& open);
std::pair<Taken, std::shared_ptr<StartedEntry>> take(const void* kind, std::string_view id);
void keep(const std::shared_ptr<StartedEntry>& entry);
void end(const std::shared_ptr<StartedEntry>& entry);
bool cancel(const void* kind, std::string_view id);
void on_end(const void* kind, std::string_view id, std::function<void()> f);

}  // namespace detail

// The one run of a taken job. Moved, never copied; the job ends as it goes
// unless kept.
template <class Work>
class JobRun {
 public:
  JobRun(std::shared_ptr<detail::StartedEntry> entry, Work& work) : entry_(std::move(entry)), work_(&work) {}
  JobRun(JobRun&& other) noexcept : entry_(std::move(other.entry_)), work_(other.work_) {}
  JobRun& operator=(JobRun&&) = delete;
  JobRun(const JobRun&) = delete;
  ~JobRun() {
    if (entry_) detail::end(entry_);
  }

  const std::string& id() const { return entry_->id; }
  Work& work() const { return *work_; }
  const JobRegistration& job() const { return *entry_->job; }
  bool cancelled() const { return entry_->job->cancelled(); }
  // Back to waiting for its next run; this run is over.
  void keep() {
    detail::keep(entry_);
    entry_.reset();
  }

 private:
  std::shared_ptr<detail::StartedEntry> entry_;
  Work* work_;
};

// The started jobs of one kind; NOUN names it in the refusals ("Döküm işi").
// Lives as long as the process.
template <class Work>
class StartedJobs {
 public:
  explicit StartedJobs(std::string noun) : noun_(std::move(noun)) {}
  StartedJobs(const StartedJobs&) = delete;
  StartedJobs& operator=(const StartedJobs&) = delete;

  // OPEN makes the work once the bound leaves room; its refusal is the
  // start's. Answers ID.
  template <class Open>
  dv::Expected<std::string, dv::ErrorText> start(std::string id, Open&& open) {
    auto opened = detail::start(this, id, [&]() -> dv::Expected<std::shared_ptr<void>, dv::ErrorText> {
      auto work = open();
      if (!work) return dv::unexpected(std::move(work.error()));
      return std::shared_ptr<void>(std::shared_ptr<Work>(std::move(*work)));
    });
    if (!opened) return dv::unexpected(std::move(opened.error()));
    return id;
  }

  // The job for its one run; refused when there is none of this kind
  // (never started, or ended), when it runs already, or when it was
  // cancelled meanwhile (it ends then).
  dv::Expected<JobRun<Work>, std::string> take(std::string_view id) {
    auto [taken, entry] = detail::take(this, id);
    switch (taken) {
      case detail::Taken::ok:
        break;
      case detail::Taken::running:
        return dv::unexpected(noun_ + " zaten çalışıyor: " + std::string(id));
      case detail::Taken::cancelled:
        return dv::unexpected(noun_ + " durduruldu: " + std::string(id));
      case detail::Taken::unknown:
        return dv::unexpected(not_found(id));
    }
    Work& work = *static_cast<Work*>(entry->work.get());
    return JobRun<Work>(std::move(entry), work);
  }

  // A waiting job ends now; a running one is asked to stop at its next
  // checkpoint. False when there is none.
  bool cancel(std::string_view id) { return detail::cancel(this, id); }

  // F runs once the job has ended, at once when it has already; not under
  // any lock of the table.
  void on_end(std::string_view id, std::function<void()> f) { detail::on_end(this, id, std::move(f)); }

  std::string not_found(std::string_view id) const { return noun_ + " bulunamadı: " + std::string(id); }

 private:
  std::string noun_;
};

}  // namespace dv::jobs
