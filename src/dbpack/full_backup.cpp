/*
 * Runs a full backup as a background job. start_full_backup checks the target, registers the job
 * and spawns run_full_backup_job, which runs a Run object and emits the closing event. Run::run
 * opens the PackWriter, and Run::pack dumps the databases into it and closes it. Problems gather
 * as text in lines_, which serves both as the failure message and, by its count, as the test of
 * whether a database failed.
 */
#include "dbpack/full_backup.h"

#include <cstdio>

#include "db/manager/manager.h"
#include "db/session_id.h"
#include "dbpack/job_end.h"
#include "dbpack/pack_dump.h"
#include "dbpack/pack_members.h"
#include "dbpack/pack_writer.h"
#include "dbpack/server_info.h"
#include "platform/folders/user_target.h"

namespace dv::dbpack {

namespace {

class Run {
 public:
  Run(dv::jobs::JobRegistration& job, dv::EventSink& events, dv::db::DbManager& manager,
      const FullBackupRequest& request, unsigned threads)
      : job_(job), events_(events), manager_(manager), request_(request), threads_(threads) {}

  FullBackupOutcome run();

 private:
  // The databases into WRITER, then the pack closed and put in place.
  FullBackupOutcome pack(PackWriter& writer);
  void line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    lines_.push_back(text);
  }
  FullBackupOutcome failed() {
    std::string message;
    for (const auto& l : lines_) {
      if (!message.empty()) message += "\n";
      message += l;
    }
    return {"failed", message};
  }
  void leave_partial(PackWriter& writer) { line("Yarım paket bırakıldı: " + writer.abandon()); }

  dv::jobs::JobRegistration& job_;
  dv::EventSink& events_;
  dv::db::DbManager& manager_;
  const FullBackupRequest& request_;
  unsigned threads_;
  std::vector<std::string> lines_;
};

FullBackupOutcome Run::run() {
  auto kind = manager_.lookup_engine_kind(request_.handle.session_id);
  if (!kind) {
    line(kind.error().message());
    return failed();
  }
  if (*kind != dv::db::EngineKind::Mysql) {
    line("Tam yedekleme yalnızca MySQL/MariaDB oturumlarında yapılabilir.");
    return failed();
  }
  auto created = PackWriter::create(request_.out_path, threads_,
                                    request_.overwrite ? dv::folders::Existing::replace : dv::folders::Existing::refuse);
  if (!created) {
    line("PackWriter oluşturulamadı: " + created.error());
    return failed();
  }
  PackWriter& writer = *created;
  auto packed = dv::run_catching([&]() -> dv::Expected<FullBackupOutcome> { return pack(writer); });
  if (packed) return std::move(*packed);
  line(std::move(packed).error());
  leave_partial(writer);
  return failed();
}

FullBackupOutcome Run::pack(PackWriter& writer) {
  auto source = collect_mysql_server_info(manager_, request_.handle);
  if (!source) {
    line("server_info alınamadı: " + source.error());
    leave_partial(writer);
    return failed();
  }
  // Declared outside the loop because the databases share them: steps gathers for close_pack at
  // the end, while counter and slugs carry on from one database to the next.
  std::vector<RestoreStep> steps;
  std::uint32_t counter = 0;
  SlugNames slugs;
  std::vector<PackDatabaseEntry> databases;
  DumpJob dump{manager_, request_.handle, writer, request_.options, job_, events_, steps, counter, slugs,
               [this](const std::string& text) { line(text); }};
  std::size_t warnings = 0;
  for (const auto& name : request_.databases) {
    // Leaving the loop is not the verdict: job_.finish() below decides whether the run counts as
    // cancelled.
    if (job_.cancelled()) break;
    auto entry = write_mysql_dump(dump, name);
    if (!entry) {
      // The remaining databases are still dumped; the line recorded here is what fails the job
      // later.
      line("'" + name + "' dump edilirken hata: " + entry.error());
      continue;
    }
    // Relies on one line per warning having come through the dump's callback, as the count is
    // compared with lines_.size() below. Two warnings and one failed database give 3 lines against
    // 2 warnings, hence a failure.
    warnings += entry->warnings.size();
    databases.push_back(std::move(*entry));
  }
  // The last checkpoint: past it the pack is closed and no cancel is taken.
  if (!job_.finish()) {
    writer.discard();
    return {"cancelled", std::string(kCancelledText)};
  }
  auto closed = close_pack(writer, *source, request_.options, databases, steps, local_now_rfc3339());
  if (!closed) line(closed.error());
  // A database that failed leaves the pack beside an older one, whole but
  // short of it; warnings alone leave every database in the pack.
  if (!closed || lines_.size() > warnings) {
    leave_partial(writer);
    return failed();
  }
  if (auto finished = writer.finish(); !finished) {
    line(finished.error());
    line("Yarım paket bırakıldı: " + writer.partial_path());
    return failed();
  }
  return {"completed", std::nullopt};
}

}  // namespace

void run_full_backup_job(dv::jobs::JobRegistration job, dv::EventSink& events, dv::db::DbManager& manager,
                         const FullBackupRequest& request, unsigned deflate_threads) {
  // Copied first, since the registration is moved away and gone by the time the closing event
  // needs the id.
  const std::string id = job.id();
  FullBackupOutcome outcome;
  {
    // Moved into this block so that it is destroyed at the closing brace, ahead of emit_job_end.
    dv::jobs::JobRegistration registered = std::move(job);
    auto ran = dv::run_catching([&]() -> dv::Expected<FullBackupOutcome> {
      return Run(registered, events, manager, request, deflate_threads).run();
    });
    outcome = ran ? std::move(*ran) : FullBackupOutcome{"failed", std::move(ran).error()};
  }
  emit_job_end(events, id, outcome.status, outcome.message);
}

dv::Expected<std::string, dv::ErrorText> start_full_backup(std::shared_ptr<dv::db::DbManager> manager,
                                                           std::shared_ptr<dv::EventSink> events, FullBackupRequest request,
                                                           dv::Runtime& runtime) {
  // Checked before a job exists, so the caller gets a bad path as a direct error and no event
  // follows.
  const auto existing = request.overwrite ? dv::folders::Existing::replace : dv::folders::Existing::refuse;
  if (auto target = dv::folders::check_user_target(request.out_path, existing); !target)
    return dv::unexpected("Paket dosyası oluşturulamadı: " + target.error());
  std::string id = dv::db::new_uuid_v4();
  // register_job runs while the capture is built, before the id is returned. The closure owns
  // manager, events and request, because run_full_backup_job takes them by reference and may still
  // run after this call has returned; mutable allows job to be moved out.
  runtime.spawn([job = dv::jobs::register_job(id), manager = std::move(manager), events = std::move(events),
                 request = std::move(request)]() mutable {
    run_full_backup_job(std::move(job), *events, *manager, request);
  });
  return id;
}

}  // namespace dv::dbpack
