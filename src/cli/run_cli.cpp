/*
 * Takes a backup from command line to exit code. The options choose a profile, the manager opens a
 * session, and the backup runs as a task while the calling thread waits and watches for a stop.
 * The job's id links the two sides: the signal callback cancels by it, the backup runs under it.
 * The session is closed before the outcome is written, because a failed close changes both the
 * wording and the code.
 */
#include "cli/run_cli.h"

#include <atomic>
#include <future>

#include <fmt/format.h>

#include "cli/backup_run.h"
#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "db/engine_sockets.h"
#include "db/session_id.h"

namespace dv::cli {

namespace {

using Outcome = dv::Expected<std::vector<dv::backup::LocalBackupManifest>, CliError>;

// Counted from the poll that notices the signal, and polls are 100 ms apart, so the cut comes
// roughly 400 to 500 ms after it.
constexpr auto kStopGrace = std::chrono::milliseconds(400);

// The backup on the run time while the first stop signal, if one comes,
// cancels the job; a failure after a signal takes the signal's code.
Outcome run_with_stop_signal(const CliContext& ctx, const dv::db::ConnectionHandle& handle,
                             const dv::backup::LocalBackupOptions& request, const dv::jobs::JobRegistration& job) {
  // Atomic because the callback may write it from another thread.
  std::atomic<int> signal_code{0};
  std::promise<void> signalled;
  auto stop_asked = signalled.get_future();
  auto armed = ctx.stop.arm([&](std::string_view name) {
    ctx.err.line(fmt::format("{} sinyali alındı; yedekleme güvenli biçimde durduruluyor.", name));
    (void)dv::jobs::cancel_registered_job(job.id());
    // The shell's convention of 128 plus the signal number: SIGTERM is 15, giving 143; any other
    // name gets SIGINT's 128 + 2 = 130.
    signal_code = name == "SIGTERM" ? 143 : 130;
    // A promise takes one value, so this relies on the callback running at most once.
    signalled.set_value();
  });
  // Not fatal: the backup goes on without a stop signal to listen for.
  if (!armed) ctx.err.line("Durdurma sinyali dinlenemedi: " + armed.error());
  std::promise<Outcome> done;
  auto ended = done.get_future();
  // The task holds references to this frame's locals, so the function must not return before ended
  // has its value.
  ctx.runtime.spawn([&] { done.set_value(run_backup(ctx.manager, handle, request, job, ctx.err)); });
  // After a stop the run has a moment to reach its next checkpoint; a read
  // blocked on a stalled server never does, so then its connections are cut.
  while (ended.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout) {
    if (stop_asked.valid() && stop_asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      if (ended.wait_for(kStopGrace) == std::future_status::ready) break;
      dv::db::cut_engine_connections();
      // An empty future is no longer valid(), so the cut happens once and the loop then only waits
      // for the task.
      stop_asked = {};
    }
  }
  Outcome outcome = ended.get();
  ctx.stop.disarm();
  // A backup that finished in spite of the signal keeps its success.
  if (!outcome && signal_code != 0) outcome.error().code = signal_code;
  return outcome;
}

// The backup's failure outranks the close's: its code is returned even when both failed. A good
// backup with a failed close still lists its files, but returns 7.
int write_outcome(const CliContext& ctx, const Outcome& outcome, const dv::db::DbResult<void>& closed) {
  if (!outcome) {
    if (!closed) ctx.err.line("Bağlantı ayrıca kapatılamadı: " + closed.error().message());
    ctx.err.line(outcome.error().message);
    return outcome.error().code;
  }
  const std::string_view word = closed ? "BAŞARILI" : "YEDEK TAMAMLANDI";
  for (const auto& m : *outcome)
    ctx.out.line(fmt::format("{} {} | {} bayt | SHA-256 {}", word, m.file_path, m.file_size_bytes, m.sha256));
  if (closed) return 0;
  ctx.err.line("Yedek tamamlandı ancak bağlantı kapatılamadı: " + closed.error().message());
  return 7;
}

}  // namespace

int run_cli(const CliContext& ctx) {
  auto parsed = parse_cli_options(ctx.args);
  if (std::holds_alternative<ShowUsage>(parsed)) {
    ctx.out.line(usage_text());
    return 0;
  }
  if (const auto* e = std::get_if<UsageError>(&parsed)) {
    ctx.err.write(fmt::format("Komut satırı hatası: {}\n\n{}\n", e->message, usage_text()));
    return 2;
  }
  const CliOptions& options = std::get<CliOptions>(parsed);
  auto profile = load_selected_profile(options, ctx.env);
  if (!profile) {
    ctx.err.line(profile.error().message);
    return profile.error().code;
  }
  const dv::backup::LocalBackupOptions request = to_backup_options(options);
  dv::db::set_engine_read_timeout(options.read_timeout_s);
  auto handle = ctx.manager.connect(*profile);
  if (!handle) {
    ctx.err.line("Veritabanına bağlanılamadı: " + handle.error().message());
    return 4;
  }
  // Released when the run returns, after the outcome is written.
  const dv::jobs::JobRegistration job = dv::jobs::register_job(dv::db::new_uuid_v4());
  const Outcome outcome = run_with_stop_signal(ctx, *handle, request, job);
  // Closed whatever the outcome; the result is handed on, not reported here.
  const auto closed = ctx.manager.disconnect(*handle);
  return write_outcome(ctx, outcome, closed);
}

}  // namespace dv::cli
