// The client dump strategy: for each database one SQL script written by
// the program itself (tables, rows, views, routines, triggers, events,
// sequences) over connections of the session's own that share one
// consistent snapshot (started under a brief global lock where tables go
// in parallel), resumable after the last finished table.
#pragma once

#include <vector>

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "backup/progress.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "db/connection_handle.h"
#include "db/manager/shared_snapshot.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

inline constexpr std::string_view kClientDumpResuming = "Kaldığı yerden devam ediliyor";
// A parallel dump's warning when its snapshots could not start under one
// global lock; the server's reason follows.
inline constexpr std::string_view kClientDumpSerialFallback = dv::db::kSerialSnapshotText;
// The step of each table a resumed run does not read again.
inline constexpr std::string_view kClientDumpSkippedTable = "Önceki çalışmada yedeklendi, atlanıyor";
// The step a run that did not finish sends when it leaves its part file for
// the next run to resume; the part file's path follows.
inline constexpr std::string_view kClientDumpPartKept =
    "Yarım kalan yedek, sonraki çalışmada kaldığı yerden sürmek için saklandı: ";
// Said after a checkpoint that could not be saved.
inline constexpr std::string_view kClientDumpCheckpointLost = "; yedek yarıda kalırsa sonraki çalışma baştan başlar";

// The manifests of all databases in order, or the first error (the files
// finished before it stay on disk; an unfinished database's part and
// progress files stay for the next run, which is reported, but a part
// without a checkpoint to resume from is removed).
dv::Expected<std::vector<LocalBackupManifest>> run_client_dump(const BackupProgressSink& sink,
                                                               const dv::jobs::JobRegistration& job,
                                                               dv::db::DbManager& manager,
                                                               const dv::db::ConnectionHandle& handle,
                                                               const LocalBackupOptions& options);

// Views ordered so that each comes after the views its definition names
// (by their quoted names), otherwise in list order.
std::vector<std::size_t> client_dump_view_order(const std::vector<std::string>& names,
                                                const std::vector<std::string>& definitions);

}  // namespace dv::backup
