/*
 * Delivers progress records to a sink, logging a refused delivery instead of passing it on.
 */
#include "backup/progress.h"

#include <cstdio>

#include "core/json/writer.h"

DV_JSON_INSTANTIATE(dv::backup::LocalBackupProgress);

namespace dv::backup {

void report_progress(const BackupProgressSink& sink, const LocalBackupProgress& progress) {
  auto sent = sink(progress);
  if (!sent) std::fprintf(stderr, "Yedekleme ilerlemesi bildirilemedi: %s\n", sent.error().c_str());
}

// The returned sink keeps a reference to EVENTS, which must therefore outlive it and its copies.
BackupProgressSink event_progress_sink(dv::EventSink& events) {
  return [&events](const LocalBackupProgress& progress) -> dv::Expected<void> {
    events.emit("local-backup-progress", dv::json::write(progress));
    return {};
  };
}

}  // namespace dv::backup
