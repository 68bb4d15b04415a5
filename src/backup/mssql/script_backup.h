// The script backup of SQL Server databases: each database as one T-SQL
// script read from its catalog (schemas, tables and rows, indexes,
// constraints, views, functions, procedures, triggers) in GO batches.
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

inline constexpr std::string_view kS1SnapshotWarning =
    "Yedek, veritabanı genelinde tek bir tutarlı snapshot kullanmaz. Yedek sırasında eşzamanlı yazmalar varsa "
    "tablolar farklı anlara ait olabilir; tutarlı yedek için kaynak veritabanındaki yazmaları duraklatın.";
inline constexpr std::string_view kS1SchemaWarning =
    "Özel şemalar oluşturulur; şema sahipliği yedekte taşınmadığından AUTHORIZATION dbo olarak ayarlanır.";

// The manifests of all databases in request order, or the first error: the
// files of databases finished before it stay, the unfinished one's ".part"
// file is removed.
dv::Expected<std::vector<LocalBackupManifest>> run_s1_script_backup(const BackupProgressSink& sink,
                                                                    const dv::jobs::JobRegistration& job,
                                                                    dv::db::DbManager& manager,
                                                                    const dv::db::ConnectionHandle& handle,
                                                                    const LocalBackupOptions& options);

// The script's first lines for DATABASE: the session options its
// statements were read under, and ymd dates whatever the login's language.
std::string s1_script_header(const std::string& database);

}  // namespace dv::backup
