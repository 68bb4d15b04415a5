/*
 * Writes one restorable T-SQL script per SQL Server database, with its schema, rows, constraints
 * and modules, and returns the manifests. run_s1_script_backup walks the databases;
 * back_up_database wraps each in a guarded part file, a writer and a digest, then publishes the
 * result. ScriptDatabase decides the order of the statements, which is what lets the script run
 * from top to bottom. The catalog is read through MssqlCatalog and the text leaves through
 * ScriptOutput, which both must outlive the ScriptDatabase. An error at any step is returned at
 * once and ends the run.
 */
#include "backup/mssql/script_backup.h"

#include <fmt/format.h>

#include "backup/backup_paths.h"
#include "backup/digest.h"
#include "backup/local_time.h"
#include "backup/manifest.h"
#include "backup/mssql/constraints.h"
#include "backup/mssql/modules.h"
#include "backup/mssql/names.h"
#include "backup/mssql/script_tables.h"
#include "backup/mssql/temp_file_guard.h"
#include "backup/mssql/unsupported_objects.h"
#include "core/text/utf8.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;

// Lists schemas other than dbo that own at least one object not shipped by Microsoft; a schema
// without such an object does not appear. The sort keeps the script's order stable.
dv::Expected<std::vector<std::string>> read_custom_schemas(const MssqlCatalog& catalog) {
  auto r = catalog.query(fmt::format(
      "SELECT DISTINCT s.name FROM {0}.sys.objects o JOIN {0}.sys.schemas s ON s.schema_id = o.schema_id WHERE "
      "o.is_ms_shipped = 0 AND s.name <> N'dbo' ORDER BY s.name",
      catalog.qualifier()));
  if (!r) return Fail{"MSSQL özel şema metaverisi alınamadı: " + r.error().message()};
  return read_schema_names(r->rows);
}

// SQL Server wants CREATE SCHEMA to be the first statement of its batch, so it cannot stand inside
// the IF and runs through EXEC instead. For "sales" the executed text is CREATE SCHEMA [sales]
// AUTHORIZATION [dbo]. The SCHEMA_ID test makes the batch do nothing where the schema already
// exists.
std::string schema_batch(const std::string& schema) {
  const std::string literal = db::quote_literal_doubled(db::ServerFlavour::Mssql, schema, true);
  return fmt::format(
      "IF SCHEMA_ID({0}) IS NULL BEGIN DECLARE @dravolin_create_schema_sql nvarchar(max) = N'CREATE SCHEMA ' + "
      "QUOTENAME({0}) + N' AUTHORIZATION [dbo]'; EXEC(@dravolin_create_schema_sql); END;",
      literal);
}

// Everything of one database after its stop checks: the script into the
// ".part" file, which becomes the backup file.
class ScriptDatabase {
 public:
  ScriptDatabase(const MssqlCatalog& catalog, ScriptOutput& out) : catalog_(catalog), out_(out) {}

  // The script first removes modules and foreign keys from the target, then creates the tables,
  // fills them, and adds back whatever depends on tables or rows. Moving a step can break the
  // restore even though the backup itself still succeeds.
  dv::Expected<std::vector<BackupTableEntry>> write_script() {
    if (auto w = out_.write(s1_script_header(catalog_.database)); !w) return Fail{std::move(w).error()};
    auto schemas = read_custom_schemas(catalog_);
    if (!schemas) return Fail{std::move(schemas).error()};
    custom_schemas_ = !schemas->empty();
    for (const auto& s : *schemas)
      if (auto w = out_.batch(schema_batch(s)); !w) return Fail{std::move(w).error()};

    auto tables = read_table_catalog(catalog_);
    if (!tables) return Fail{std::move(tables).error()};
    auto modules = read_modules(catalog_);
    if (!modules) return Fail{std::move(modules).error()};
    auto dependencies = read_module_dependencies(catalog_);
    if (!dependencies) return Fail{std::move(dependencies).error()};
    auto ordered = order_modules(*modules, *dependencies);
    if (!ordered) return Fail{std::move(ordered).error()};
    // Drops run in the reverse of the creation order: if ordered holds A then B, the script drops
    // B, then A, and later creates A, then B. A module that relies on an earlier one is thus gone
    // before it.
    for (auto m = ordered->rbegin(); m != ordered->rend(); ++m)
      if (auto w = out_.batch(module_drop_statement(*m)); !w) return Fail{std::move(w).error()};
    // SQL Server refuses to drop a table that a foreign key still references, so the keys go
    // before any table statement.
    if (auto w = built_batch(build_mssql_foreign_keys(catalog_, ForeignKeyMode::Drop)); !w) return Fail{w.error()};

    // All tables are created before the first row is written. A cancel is checked per table here.
    for (const auto& t : *tables) {
      if (out_.job.cancelled()) return Fail{std::string(kS1Cancelled)};
      auto ddl = create_table_statement(catalog_, t);
      if (!ddl) return Fail{std::move(ddl).error()};
      if (auto w = out_.write_counted(*ddl + "\nGO\n\n"); !w) return Fail{std::move(w).error()};
    }
    std::vector<BackupTableEntry> entries;
    for (std::size_t i = 0; i < tables->size(); ++i) {
      auto entry = export_table_data(catalog_, out_, (*tables)[i], i + 1, tables->size());
      if (!entry) return Fail{std::move(entry).error()};
      entries.push_back(std::move(*entry));
    }

    // Indexes, checks and foreign keys follow the rows, so loading does not maintain the indexes
    // and a child table may be filled before its parent.
    if (auto w = built_batch(build_mssql_indexes(catalog_, 'U')); !w) return Fail{w.error()};
    if (auto w = built_batch(build_mssql_check_constraints(catalog_)); !w) return Fail{w.error()};
    if (auto w = built_batch(build_mssql_foreign_keys(catalog_, ForeignKeyMode::Add)); !w) return Fail{w.error()};
    // Modules come after the tables, since their text may refer to them.
    for (const auto& m : *ordered)
      if (auto w = out_.batch(module_create_text(m)); !w) return Fail{std::move(w).error()};
    // Views exist only now.
    if (auto w = built_batch(build_mssql_indexes(catalog_, 'V')); !w) return Fail{w.error()};
    // Triggers come last, so the inserts earlier in the script do not fire them.
    auto triggers = read_mssql_trigger_scripts(catalog_);
    if (!triggers) return Fail{std::move(triggers).error()};
    for (const auto& t : *triggers)
      if (auto w = out_.batch(t); !w) return Fail{std::move(w).error()};
    return entries;
  }

  // Meaningful after write_script has read the schemas; until then it is false.
  bool custom_schemas() const { return custom_schemas_; }

 private:
  // Takes the builder's result directly, so a failed builder and a failed write both reach the
  // caller as one error.
  dv::Expected<void> built_batch(dv::Expected<std::vector<std::string>> statements) {
    if (!statements) return Fail{std::move(statements).error()};
    return out_.batch(*statements);
  }

  const MssqlCatalog& catalog_;
  ScriptOutput& out_;
  bool custom_schemas_ = false;
};

dv::Expected<LocalBackupManifest> back_up_database(const BackupProgressSink& sink, const dv::jobs::JobRegistration& job,
                                                   const MssqlCatalog& catalog, const LocalBackupOptions& options,
                                                   std::uint64_t index) {
  const auto start = std::chrono::steady_clock::now();
  const LocalTime started_at = local_time_now();
  // Checked before a path or file exists, so a refused database leaves nothing to remove.
  if (auto c = check_s1_unsupported_objects(catalog.manager, catalog.handle, catalog.database); !c)
    return Fail{std::move(c).error()};
  auto file = expand_backup_path_template(options.target_dir, catalog.database, options.path_template,
                                          script_extension(options.compression), started_at);
  if (!file) return Fail{std::move(file).error()};
  // Declared before the writer, so that the file is closed before it is removed.
  TempBackupFileGuard guard(part_path_for(*file));
  // The writer holds a pointer to this digest, so it must be declared first and outlive the
  // writer.
  Sha256 digest;
  auto writer = BackupWriter::create(guard.path(), options.compression, &digest);
  if (!writer) return Fail{std::move(writer).error()};
  ScriptOutput out{sink, job, catalog.database, index, options.databases.size(), start, *writer, options.chunk_size};
  out.progress("", "MSSQL şema çıkarılıyor", 0);

  ScriptDatabase script(catalog, out);
  auto entries = script.write_script();
  if (!entries) return Fail{std::move(entries).error()};
  // Finishing comes before the rename, so the final name never refers to a script still being
  // written. If either step fails, the guard is still armed.
  auto size = writer->finish();
  if (!size) return Fail{std::move(size).error()};
  if (auto published = publish_backup_file(guard.path(), *file); !published)
    return Fail{"Dosya tamamlanamadı (rename): " + published.error()};
  guard.disarm();

  LocalBackupManifest m;
  m.strategy = StrategyKind::S1MssqlScript;
  m.database = catalog.database;
  m.server_engine = "mssql";
  m.server_version = catalog.handle.server_version.value_or("");
  m.server_port = 1433;
  m.started_at = rfc3339(started_at);
  m.finished_at = rfc3339(local_time_now());
  m.duration_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A file name on disk may hold arbitrary bytes, while the manifest stores text.
  m.file_path = dv::text::to_valid_utf8(*file);
  m.file_size_bytes = *size;
  // Taken after finish(), when the writer has no more bytes to feed to the digest.
  m.sha256 = digest.hex();
  m.compression = options.compression;
  m.tables = std::move(*entries);
  m.warnings.push_back(std::string(kS1SnapshotWarning));
  // Added when the script contains schema batches of its own.
  if (script.custom_schemas()) m.warnings.push_back(std::string(kS1SchemaWarning));
  return m;
}

}  // namespace

// GO ends the USE batch, so what follows is compiled in the right database. SQL Server needs these
// ANSI, ARITHABORT and NUMERIC_ROUNDABORT settings to create indexes on views and computed
// columns, and it stores ANSI_NULLS and QUOTED_IDENTIFIER with each module. DATEFORMAT ymd keeps
// date literals independent of the login's language.
std::string s1_script_header(const std::string& database) {
  return fmt::format(
      "USE {};\nGO\nSET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;\nSET ANSI_PADDING ON;\nSET ANSI_WARNINGS ON;\nSET "
      "ARITHABORT ON;\nSET CONCAT_NULL_YIELDS_NULL ON;\nSET NUMERIC_ROUNDABORT OFF;\nSET DATEFORMAT ymd;\nGO\n\n",
      db::quote_identifier_by_family(db::ServerFlavour::Mssql, database));
}

// A cancel is checked before each database. An error is returned in place of the manifests
// gathered so far, and an empty database list gives an empty result.
dv::Expected<std::vector<LocalBackupManifest>> run_s1_script_backup(const BackupProgressSink& sink,
                                                                    const dv::jobs::JobRegistration& job,
                                                                    dv::db::DbManager& manager,
                                                                    const dv::db::ConnectionHandle& handle,
                                                                    const LocalBackupOptions& options) {
  std::vector<LocalBackupManifest> manifests;
  for (std::size_t i = 0; i < options.databases.size(); ++i) {
    if (job.cancelled()) return Fail{std::string(kS1Cancelled)};
    const MssqlCatalog catalog{manager, handle, options.databases[i]};
    auto m = back_up_database(sink, job, catalog, options, i);
    if (!m) return Fail{std::move(m).error()};
    // A backup is recorded once its file has been published, and it joins the result after that
    // succeeds.
    if (auto recorded = record_backup(*m, options); !recorded) return Fail{std::move(recorded).error()};
    manifests.push_back(std::move(*m));
  }
  return manifests;
}

}  // namespace dv::backup
