// What a local backup answers: the preflight report, the progress records
// its strategies send, and the manifest of each backup file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_options.h"
#include "core/json/instantiate.h"
#include "core/json/record.h"

namespace dv::backup {

// One finding of a preflight, built positionally by BackupPreflightReport::add, so the member
// order matters there.
struct BackupPreflightCheck {
  std::string level;  // "ok", "warning" or "error"
  std::string title;
  std::string message;
  // Stays empty when add is called without advice, as for a check that passed.
  std::optional<std::string> suggestion;
};

// The strings are the JSON keys and are independent of the member names: a member can be renamed
// freely, but changing a string changes the output, and a new member stays out of the JSON until
// it is listed here.
constexpr auto json_record(dv::json::Tag<BackupPreflightCheck>) {
  using dv::json::field;
  using C = BackupPreflightCheck;
  return dv::json::record<C>("BackupPreflightCheck", field("level", &C::level), field("title", &C::title),
                             field("message", &C::message), field("suggestion", &C::suggestion));
}

// Starts as a pass, so a report without checks lets the backup proceed. Fill checks through add:
// pushing an error straight into the vector would leave can_proceed true.
struct BackupPreflightReport {
  bool can_proceed = true;
  std::vector<BackupPreflightCheck> checks;
  // The disk check compares a third of this with the free space: with an estimate of 3000 bytes
  // the limit is 1000.
  std::uint64_t estimated_bytes = 0;
  std::uint32_t table_count = 0;
  // 0 stands for not measured, so it must not be read as a full disk.
  std::uint64_t free_disk_bytes = 0;

  // An error-level check makes the report refuse; nothing sets it back.
  void add(std::string level, std::string title, std::string message,
           std::optional<std::string> suggestion = std::nullopt) {
    // The match is exact and case-sensitive: "error" refuses, while "Error" would be listed
    // without refusing. It has to come before the push below, which moves the level away.
    if (level == "error") can_proceed = false;
    checks.push_back({std::move(level), std::move(title), std::move(message), std::move(suggestion)});
  }
};

constexpr auto json_record(dv::json::Tag<BackupPreflightReport>) {
  using dv::json::field;
  using R = BackupPreflightReport;
  return dv::json::record<R>("BackupPreflightReport", field("canProceed", &R::can_proceed),
                             field("checks", &R::checks), field("estimatedBytes", &R::estimated_bytes),
                             field("tableCount", &R::table_count), field("freeDiskBytes", &R::free_disk_bytes));
}

// Built with positional braces in client_dump.cpp, so inserting or reordering members would
// silently shift values into the wrong fields; append new ones at the end.
struct LocalBackupProgress {
  std::string job_id;
  std::string database;
  // Empty when the record is about the database as a whole.
  std::string table;
  // Text for the person watching, not a code to branch on.
  std::string step;
  std::uint64_t rows_done = 0;
  std::uint64_t rows_total = 0;
  // The client dump counts script text before compression here, so the number can exceed the size
  // of the finished file.
  std::uint64_t bytes_done = 0;
  double bytes_per_sec = 0;
  std::uint64_t eta_secs = 0;
  // Databases finished before this record. For the second of three it is 1 while the dump runs and
  // 2 in its closing record, with db_total at 3.
  std::uint64_t db_done = 0;
  std::uint64_t db_total = 0;
};

constexpr auto json_record(dv::json::Tag<LocalBackupProgress>) {
  using dv::json::field;
  using P = LocalBackupProgress;
  return dv::json::record<P>("LocalBackupProgress", field("jobId", &P::job_id), field("database", &P::database),
                             field("table", &P::table), field("step", &P::step), field("rowsDone", &P::rows_done),
                             field("rowsTotal", &P::rows_total), field("bytesDone", &P::bytes_done),
                             field("bytesPerSec", &P::bytes_per_sec), field("etaSecs", &P::eta_secs),
                             field("dbDone", &P::db_done), field("dbTotal", &P::db_total));
}

// Kept in the client dump's resume state as well as in the manifest, so a resumed run can still
// list the tables an earlier run wrote.
struct BackupTableEntry {
  std::string name;
  // The client dump adds these up for the row totals of its closing progress record.
  std::uint64_t row_count = 0;
  bool has_pk = false;
  std::vector<std::string> warnings;
};

constexpr auto json_record(dv::json::Tag<BackupTableEntry>) {
  using dv::json::field;
  using T = BackupTableEntry;
  return dv::json::record<T>("BackupTableEntry", field("name", &T::name), field("rowCount", &T::row_count),
                             field("hasPk", &T::has_pk), field("warnings", &T::warnings));
}

// Filled positionally by the client dump, in the column order of its trigger query.
struct BackupTriggerEntry {
  std::string name;
  std::string table;
  std::string timing;
  std::string event;
  // 0 means the order is unknown, as for a trigger found only through the routine list.
  std::int64_t action_order = 0;
};

constexpr auto json_record(dv::json::Tag<BackupTriggerEntry>) {
  using dv::json::field;
  using T = BackupTriggerEntry;
  return dv::json::record<T>("BackupTriggerEntry", field("name", &T::name), field("table", &T::table),
                             field("timing", &T::timing), field("event", &T::event),
                             field("actionOrder", &T::action_order));
}

// The default of each new manifest; raise it when the meaning or layout of the stored fields
// changes.
inline constexpr std::uint32_t kManifestFormatVersion = 1;
inline constexpr std::string_view kToolVersion = "0.1.0";

// The description of one finished backup file. The defaults describe a gzip client dump, so
// another strategy or compression has to be set explicitly.
struct LocalBackupManifest {
  std::uint32_t format_version = kManifestFormatVersion;
  StrategyKind strategy = StrategyKind::M1ClientDump;
  std::string database;
  // The client dump puts the same server version text here and in server_version.
  std::string server_engine;
  std::string server_version;
  std::string server_host;
  std::uint16_t server_port = 0;
  std::string started_at;
  std::string finished_at;
  // The client dump measures this from a steady clock, so a change of the system time during the
  // run does not distort it, and it need not equal the difference of the two timestamps.
  double duration_secs = 0;
  // Made valid UTF-8 for JSON, so for a path with other bytes it can differ from the name on disk.
  std::string file_path;
  std::uint64_t file_size_bytes = 0;
  // Hex digest of the file as stored, compressed bytes included, not of the script inside it.
  std::string sha256;
  BackupCompression compression = BackupCompression::Gzip;
  std::vector<BackupTableEntry> tables;
  std::vector<BackupTriggerEntry> triggers;
  // Braces are needed because a string is built from a string_view only explicitly.
  std::string tool_version{kToolVersion};
  std::vector<std::string> warnings;
};

constexpr auto json_record(dv::json::Tag<LocalBackupManifest>) {
  using dv::json::field;
  using M = LocalBackupManifest;
  return dv::json::record<M>(
      "LocalBackupManifest", field("formatVersion", &M::format_version), field("strategy", &M::strategy),
      field("database", &M::database), field("serverEngine", &M::server_engine),
      field("serverVersion", &M::server_version), field("serverHost", &M::server_host),
      field("serverPort", &M::server_port), field("startedAt", &M::started_at),
      field("finishedAt", &M::finished_at), field("durationSecs", &M::duration_secs),
      field("filePath", &M::file_path), field("fileSizeBytes", &M::file_size_bytes), field("sha256", &M::sha256),
      field("compression", &M::compression), field("tables", &M::tables), field("triggers", &M::triggers),
      field("toolVersion", &M::tool_version), field("warnings", &M::warnings));
}

// The payload of "local-backup-complete".
struct LocalBackupResult {
  // False until set, so a result left half filled does not read as a success.
  bool success = false;
  std::vector<LocalBackupManifest> manifests;
  std::vector<std::string> errors;
  std::optional<std::string> verify;  // always null
  std::vector<std::string> cleaned_files;
  // Last, after the fixed keys: the event goes to every window, and each
  // backup screen takes only its own job's.
  std::string job_id;
};

constexpr auto json_record(dv::json::Tag<LocalBackupResult>) {
  using dv::json::field;
  using R = LocalBackupResult;
  return dv::json::record<R>("LocalBackupResult", field("success", &R::success), field("manifests", &R::manifests),
                             field("errors", &R::errors), field("verify", &R::verify),
                             field("cleanedFiles", &R::cleaned_files), field("jobId", &R::job_id));
}

// Begins as passed with no errors; ok and errors are separate members, so whoever adds an error
// must also clear ok.
struct BackupVerifyResult {
  std::vector<std::string> errors;
  bool ok = true;
};

}  // namespace dv::backup

// These stand outside the namespace, hence the qualified names, and after the json_record
// functions they refer to.
DV_JSON_EXTERN(dv::backup::LocalBackupManifest);
DV_JSON_EXTERN(dv::backup::BackupPreflightReport);
DV_JSON_EXTERN(dv::backup::LocalBackupProgress);
DV_JSON_EXTERN(dv::backup::LocalBackupResult);
