// A package restore as a job: start_restore() spawns run_restore_job(),
// which runs restore_dbpack() through these states and ends the job once.
//
//   opened      the archive read and its plan required (open_pack); the one
//               archive serves every later state.
//   verified    the members the plan runs, and their folders' headers,
//               match the manifest's digests (verify_pack_members).
//   admitted    unless existing databases may be dropped, none the plan
//               would restore is on the target yet (refuse_existing).
//   stepping    each plan step in order: "skipped" when its database is not
//               selected (or it verifies and verifying is off), else
//               "running" then "done" or "error" (RestoreSteps::run); an
//               error ends the stepping where the options stop on errors.
//   ended       emit_job_end() with "completed", "failed" (a failure before
//               the steps, or any failed step) or "cancelled" (asked between
//               steps, or during the last one: JobRegistration::finish).
#include "dbpack/restore_job.h"

#include <set>

#include "core/text/ascii.h"
#include "core/text/join.h"
#include "db/manager/manager.h"
#include "db/session_id.h"
#include "dbpack/job_end.h"
#include "dbpack/pack_load.h"
#include "dbpack/pack_verify.h"
#include "dbpack/restore_steps.h"

namespace dv::dbpack {

namespace {

bool takes_part(const RestoreStep& step, const RestoreOptions& options) {
  if (!step.database || options.selected_databases.empty()) return true;
  for (const auto& name : options.selected_databases)
    if (dv::text::ascii_iequals(name, *step.database)) return true;
  return false;
}

// What the restore will execute: every step's member and the header of its
// database's folder.
std::vector<std::string> members_run(const RestorePlan& plan) {
  std::vector<std::string> out;
  for (const auto& s : plan.steps) {
    if (!s.file) continue;
    out.push_back(*s.file);
    if (auto header = header_member_of(*s.file)) out.push_back(*header);
  }
  return out;
}

// The first database the plan would restore that the target already has.
dv::Expected<void> refuse_existing(dv::db::DbManager& manager, const RestoreRequest& request, const RestorePlan& plan) {
  std::set<std::string> wanted;
  for (const auto& s : plan.steps)
    if (s.database && takes_part(s, request.options)) wanted.insert(*s.database);
  if (wanted.empty()) return {};
  auto existing = manager.list_databases(request.handle);
  if (!existing) return dv::unexpected(existing.error().message());
  for (const auto& s : plan.steps) {
    if (!s.database || !wanted.contains(*s.database)) continue;
    for (const auto& e : *existing)
      if (dv::text::ascii_iequals(e.name, *s.database))
        return dv::unexpected("Hedef sunucuda '" + *s.database +
                              "' adında bir veritabanı zaten mevcut. Geri yükleme başlatılmadı.");
  }
  return {};
}

void emit_progress(dv::EventSink& events, const std::string& job_id, const RestoreStep& step, std::size_t position,
                   std::size_t total, std::string_view status, const std::optional<std::string>& message) {
  dv::json::Json p = dv::json::Json::object();
  p["jobId"] = job_id;
  p["stepId"] = step.id;
  p["stepTitle"] = step.title;
  p["database"] = step.database ? dv::json::Json(*step.database) : dv::json::Json(nullptr);
  p["currentStep"] = position;
  p["totalSteps"] = total;
  p["status"] = std::string(status);
  p["message"] = message ? dv::json::Json(*message) : dv::json::Json(nullptr);
  events.emit("job-progress", p);
}

}  // namespace

dv::Expected<RestoreOutcome> restore_dbpack(const dv::jobs::JobRegistration& job, dv::EventSink& events,
                                            dv::db::DbManager& manager, const RestoreRequest& request) {
  // One archive for every phase: the bytes the steps run are those checked.
  auto opened = open_pack(request.pack_path, PlanRule::Required);
  if (!opened) return dv::unexpected(std::move(opened).error());
  const PackManifest& manifest = opened->inspection.manifest;
  const RestorePlan& plan = opened->inspection.plan;
  if (auto checked = verify_pack_members(opened->archive, manifest, members_run(plan)); !checked)
    return dv::unexpected(std::move(checked).error());
  auto kind = manager.lookup_engine_kind(request.handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  if (!request.options.drop_existing)
    if (auto free = refuse_existing(manager, request, plan); !free) return dv::unexpected(std::move(free).error());

  RestoreSteps steps(manager, request.handle, *kind, opened->archive, manifest, request.options);
  RestoreOutcome outcome;
  outcome.total = plan.steps.size();
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const RestoreStep& step = plan.steps[i];
    if (job.cancelled()) return dv::unexpected(std::string(kRestoreCancelledText));
    const auto emit = [&](std::string_view status, std::optional<std::string> message = std::nullopt) {
      emit_progress(events, job.id(), step, i + 1, outcome.total, status, message);
    };
    if (!takes_part(step, request.options)) {
      emit("skipped");
      continue;
    }
    emit("running");
    if (step.step_type == "verify" && !request.options.verify) {
      emit("skipped", "Doğrulama devre dışı");
      continue;
    }
    auto ran = steps.run(step);
    if (ran) {
      ++outcome.completed;
      emit("done");
      continue;
    }
    std::string text = "Adım '" + step.title + "' başarısız: " + ran.error().message();
    emit("error", text);
    outcome.failures.push_back(std::move(text));
    if (request.options.stop_on_error) break;
  }
  return outcome;
}

void run_restore_job(dv::jobs::JobRegistration job, dv::EventSink& events, dv::db::DbManager& manager,
                     const RestoreRequest& request) {
  const std::string id = job.id();
  std::string status = "completed";
  std::optional<std::string> message;
  {
    dv::jobs::JobRegistration registered = std::move(job);
    auto outcome = dv::run_catching([&] { return restore_dbpack(registered, events, manager, request); });
    // A cancel during the last step is taken as one during any other: the
    // step ends, the job says it was cancelled.
    if (!registered.finish() && outcome) outcome = dv::unexpected(std::string(kRestoreCancelledText));
    if (!outcome) {
      status = outcome.error() == kRestoreCancelledText ? "cancelled" : "failed";
      message = std::move(outcome).error();
    } else if (!outcome->success()) {
      status = "failed";
      message = dv::text::join_texts(outcome->failures, "\n");
    }
  }
  emit_job_end(events, id, status, message);
}

std::string start_restore(std::shared_ptr<dv::db::DbManager> manager, std::shared_ptr<dv::EventSink> events,
                          RestoreRequest request, dv::Runtime& runtime) {
  std::string id = dv::db::new_uuid_v4();
  runtime.spawn([job = dv::jobs::register_job(id), manager = std::move(manager), events = std::move(events),
                 request = std::move(request)]() mutable {
    run_restore_job(std::move(job), *events, *manager, request);
  });
  return id;
}

}  // namespace dv::dbpack
