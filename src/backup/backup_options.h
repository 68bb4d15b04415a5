// The request record of a local backup, as the page sends it with
// start_local_backup and analyze_local_backup, and its enumerations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/instantiate.h"
#include "core/json/record.h"

namespace dv::backup {

// Codes 0 and 1 back up MySQL and MariaDB servers, 2 to 4 SQL Server ones.
enum class StrategyKind : std::uint8_t { M1ClientDump = 0, M2SshDump = 1, S1MssqlScript = 2, S2MssqlBak = 3,
                                         S3MssqlBacpac = 4 };
enum class BackupCompression : std::uint8_t { Gzip = 0, Zstd = 1, None = 2 };
enum class MssqlBackupTransfer : std::uint8_t { SmbShare = 0, Sftp = 1 };

// Depends on the numeric codes, not on a list of names: M2SshDump (1) gives false and
// S1MssqlScript (2) gives true. A new strategy for MySQL therefore can't simply take the next
// code, 5, because it would count as a SQL Server one and validate_local_backup_request would
// match it with the wrong engine.
constexpr bool is_sql_server(StrategyKind k) { return static_cast<std::uint8_t>(k) > 1; }

// These strings are what the page sends and reads, so renaming an enumerator is harmless while
// changing its string breaks requests.
constexpr auto json_enum(dv::json::Tag<StrategyKind>) {
  return dv::json::enumeration<StrategyKind>("StrategyKind", {{"m1ClientDump", StrategyKind::M1ClientDump},
                                                              {"m2SshDump", StrategyKind::M2SshDump},
                                                              {"s1MssqlScript", StrategyKind::S1MssqlScript},
                                                              {"s2MssqlBak", StrategyKind::S2MssqlBak},
                                                              {"s3MssqlBacpac", StrategyKind::S3MssqlBacpac}});
}
constexpr auto json_enum(dv::json::Tag<BackupCompression>) {
  return dv::json::enumeration<BackupCompression>(
      "BackupCompression",
      {{"gzip", BackupCompression::Gzip}, {"zstd", BackupCompression::Zstd}, {"none", BackupCompression::None}});
}
constexpr auto json_enum(dv::json::Tag<MssqlBackupTransfer>) {
  return dv::json::enumeration<MssqlBackupTransfer>(
      "MssqlBackupTransfer", {{"smbShare", MssqlBackupTransfer::SmbShare}, {"sftp", MssqlBackupTransfer::Sftp}});
}

// Only keep_last prunes; the other counts are kept with the request.
struct RetentionPolicy {
  std::uint32_t keep_last = 7;
  std::uint32_t keep_daily = 0;
  std::uint32_t keep_weekly = 0;
  std::uint32_t keep_monthly = 0;
  bool operator==(const RetentionPolicy&) const = default;
};

constexpr auto json_record(dv::json::Tag<RetentionPolicy>) {
  using dv::json::field;
  return dv::json::record<RetentionPolicy>(
      "RetentionPolicy", field("keepLast", &RetentionPolicy::keep_last),
      field("keepDaily", &RetentionPolicy::keep_daily), field("keepWeekly", &RetentionPolicy::keep_weekly),
      field("keepMonthly", &RetentionPolicy::keep_monthly));
}

// Plain request data that checks nothing itself: validate_local_backup_request refuses unusable
// combinations before a strategy looks at them. The initializers are the values of a record built
// in code, such as gzip and one table at a time.
struct LocalBackupOptions {
  StrategyKind strategy = StrategyKind::M1ClientDump;
  std::vector<std::string> databases;
  std::string target_dir;
  // Unset selects the built-in layout, while a set but empty text is refused by
  // check_backup_path_template, so the two must not be merged.
  std::optional<std::string> path_template;
  BackupCompression compression = BackupCompression::Gzip;
  // Presence alone matters to validate_local_backup_request: even an empty password makes it
  // refuse the request.
  std::optional<std::string> encryption_password;
  RetentionPolicy retention;
  bool verify_after = false;
  std::uint64_t chunk_size = 50000;
  // Taken as sent; the client dump's preflight reads 0 as 1 and caps larger values at 8.
  std::uint32_t parallel_tables = 1;
  std::optional<std::string> ssh_session_id;
  std::optional<std::string> mssql_server_backup_dir;
  std::optional<std::string> mssql_share_mount_dir;
  bool cleanup_server_backup = true;
  MssqlBackupTransfer mssql_backup_transfer = MssqlBackupTransfer::SmbShare;
  std::optional<std::string> mssql_sftp_remote_dir;
  std::optional<std::string> mssql_sqlpackage_path;
};

// A new member reaches the page only when it is listed here too. The optional members carry no
// Default mark, and neither do strategy, databases and targetDir, which say what to back up and
// where.
constexpr auto json_record(dv::json::Tag<LocalBackupOptions>) {
  using dv::json::Default;
  using dv::json::field;
  using O = LocalBackupOptions;
  return dv::json::record<O>(
      "LocalBackupOptions", field("strategy", &O::strategy), field("databases", &O::databases),
      field("targetDir", &O::target_dir), field("pathTemplate", &O::path_template),
      field("compression", &O::compression, Default), field("encryptionPassword", &O::encryption_password),
      field("retention", &O::retention, Default), field("verifyAfter", &O::verify_after, Default),
      field("chunkSize", &O::chunk_size, Default), field("parallelTables", &O::parallel_tables, Default),
      field("sshSessionId", &O::ssh_session_id), field("mssqlServerBackupDir", &O::mssql_server_backup_dir),
      field("mssqlShareMountDir", &O::mssql_share_mount_dir),
      field("cleanupServerBackup", &O::cleanup_server_backup, Default),
      field("mssqlBackupTransfer", &O::mssql_backup_transfer, Default),
      field("mssqlSftpRemoteDir", &O::mssql_sftp_remote_dir),
      field("mssqlSqlpackagePath", &O::mssql_sqlpackage_path));
}

}  // namespace dv::backup

// Pairs with DV_JSON_INSTANTIATE in backup_options.cpp; removing one without the other breaks the
// build or the sharing of the conversion code.
DV_JSON_EXTERN(dv::backup::LocalBackupOptions);
