// The backup program's command line: its options, the usage text, and the
// local backup request built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backup/backup_options.h"

namespace dv::cli {

// Every text exactly as given, untrimmed.
struct CliOptions {
  std::string profile;
  dv::backup::StrategyKind strategy = dv::backup::StrategyKind::M1ClientDump;
  std::string database;
  std::string target_dir;
  std::optional<std::string> sessions_file;
  std::optional<std::string> password_env;
  std::optional<std::string> ssh_password_env;
  std::optional<std::string> path_template;
  std::uint32_t keep_last = 7;
  std::uint64_t chunk_size = 50000;
  // Seconds without a byte from the server before a read fails; 0: none.
  std::uint32_t read_timeout_s = 300;
  std::uint32_t parallel_tables = 1;  // clamped into 1..8
  dv::backup::BackupCompression compression = dv::backup::BackupCompression::Gzip;
  std::optional<std::string> server_backup_dir;
  std::optional<std::string> share_mount_dir;
  dv::backup::MssqlBackupTransfer s2_transfer = dv::backup::MssqlBackupTransfer::SmbShare;
  std::optional<std::string> sftp_remote_dir;
  std::optional<std::string> sqlpackage;
};

// Why a stage stopped the program: the exit code and the message for
// standard error.
struct CliError {
  int code = 1;
  std::string message;
};

struct ShowUsage {};
// A command-line error: the message alone, without the prefix.
struct UsageError {
  std::string message;
};

using ParseOutcome = std::variant<CliOptions, ShowUsage, UsageError>;

// ARGS without the program name.
ParseOutcome parse_cli_options(const std::vector<std::string>& args);

// Thirty lines joined by line feeds, no line end after the last.
std::string_view usage_text();

// The request of one run: exactly the one database, the fixed fields set.
dv::backup::LocalBackupOptions to_backup_options(const CliOptions& options);

}  // namespace dv::cli
