// One backup of the program's run: the request checks, the preflight with
// its findings on standard error, and the strategy with a progress line per
// record.
#pragma once

#include <string>
#include <vector>

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "core/expected.h"
#include "core/jobs/job_registry.h"
#include "db/connection_handle.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::cli {

// "[{dbDone}/{dbTotal}] {database} / {table} — {rowsDone} rows, {bytesDone} bytes, {bytesPerSec} bytes/s, ETA {etaSecs}s"
std::string progress_line(const dv::backup::LocalBackupProgress& p);

// Refusals before the strategy runs have code 5, the strategy's failure 6.
dv::Expected<std::vector<dv::backup::LocalBackupManifest>, CliError> run_backup(
    dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle, const dv::backup::LocalBackupOptions& options,
    const dv::jobs::JobRegistration& job, ConsoleStream& err);

}  // namespace dv::cli
