// How strategies report: the progress callback the job hands them, and the
// standard-error line when a report cannot be delivered (the backup goes on).
#pragma once

#include <functional>
#include <string>

#include "backup/backup_records.h"
#include "core/event_sink.h"
#include "core/expected.h"

namespace dv::backup {

using BackupProgressSink = std::function<dv::Expected<void>(const LocalBackupProgress&)>;

// Calls SINK; a refusal becomes the line "Yedekleme ilerlemesi bildirilemedi: {}".
void report_progress(const BackupProgressSink& sink, const LocalBackupProgress& progress);

// The studio's sink: each record goes out as "local-backup-progress".
BackupProgressSink event_progress_sink(dv::EventSink& events);

}  // namespace dv::backup
