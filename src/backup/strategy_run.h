// One backup run: the selected strategy's driver over all requested
// databases. The studio's job and the backup program both run it.
#pragma once

#include <vector>

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "backup/progress.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::backup {

// All manifests, in the order of production, or the first error (files
// finished before it stay on disk).
dv::Expected<std::vector<LocalBackupManifest>> run_backup_strategy(const BackupProgressSink& sink,
                                                                   const dv::jobs::JobRegistration& job,
                                                                   dv::db::DbManager& manager,
                                                                   const dv::db::ConnectionHandle& handle,
                                                                   const LocalBackupOptions& options);

}  // namespace dv::backup
