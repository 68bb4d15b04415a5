// The client dump's resume files: the part file being written in the
// target's ".dravolin-resume" folder, its progress state after every
// table, and the lock that keeps a second job off the same part file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_options.h"
#include "backup/backup_records.h"
#include "core/expected.h"
#include "core/json/record.h"

namespace dv::backup {

inline constexpr std::string_view kResumeFolder = ".dravolin-resume";

// A manifest's table entry as the state keeps it; its reader lets the
// warnings be left out.
struct ResumeTableEntry : BackupTableEntry {};

constexpr auto json_record(dv::json::Tag<ResumeTableEntry>) {
  using dv::json::Default;
  using dv::json::field;
  using T = ResumeTableEntry;
  return dv::json::record<T>("ResumeTableEntry", field("name", &T::name), field("rowCount", &T::row_count),
                             field("hasPk", &T::has_pk), field("warnings", &T::warnings, Default));
}

// What a resume must find unchanged: the same database (not only its safe
// file name), compression, server and base tables, and the part file's
// first part_bytes as they were written.
struct ProgressState {
  std::vector<std::string> completed_tables;
  std::string last_table;
  std::uint64_t part_bytes = 0;
  std::uint64_t bytes_done = 0;
  std::vector<ResumeTableEntry> table_entries;
  std::string database;
  BackupCompression compression = BackupCompression::Gzip;
  std::string server_host;
  std::uint16_t server_port = 0;
  std::string server_version;
  std::vector<std::string> base_tables;
  std::string part_sha256;
};

constexpr auto json_record(dv::json::Tag<ProgressState>) {
  using dv::json::Default;
  using dv::json::field;
  using S = ProgressState;
  return dv::json::record<S>(
      "ProgressState", field("completed_tables", &S::completed_tables), field("last_table", &S::last_table),
      field("part_bytes", &S::part_bytes, Default), field("bytes_done", &S::bytes_done, Default),
      field("table_entries", &S::table_entries, Default), field("database", &S::database),
      field("compression", &S::compression), field("server_host", &S::server_host),
      field("server_port", &S::server_port), field("server_version", &S::server_version),
      field("base_tables", &S::base_tables), field("part_sha256", &S::part_sha256));
}

struct ClientDumpPaths {
  std::string part;      // {folder}/{safe db}.{ext}.part
  std::string progress;  // {part}.progress
  std::string lock;      // {part}.lock
};

// The resume folder (created) and the paths of DATABASE's files in it.
dv::Expected<ClientDumpPaths> client_dump_resume_paths(const std::string& target_dir, const std::string& database,
                                                       const std::string& extension);

// The table part file of the table at INDEX of the base table list.
std::string client_dump_table_part_path(const ClientDumpPaths& paths, std::size_t index);

// Holds the part file's lock while it lives: the lock file is the job's,
// made when it takes the lock and removed when it lets it go.
class ClientDumpLock {
 public:
  ClientDumpLock(ClientDumpLock&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  ClientDumpLock& operator=(ClientDumpLock&&) = delete;
  ~ClientDumpLock();
  // Fails at once when another job holds it: "Bu veritabanının yedeği bu
  // klasöre zaten yazılıyor: {}" with DATABASE.
  static dv::Expected<ClientDumpLock> take(const ClientDumpPaths& paths, const std::string& database);

 private:
  ClientDumpLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The state as compact JSON, keys in declaration order; fails only on a
// name that is not UTF-8.
dv::Expected<std::string> progress_state_text(const ProgressState& state);
// Nothing for any reading error: a repeated or missing key, a wrong type.
std::optional<ProgressState> read_progress_state(std::string_view text);
// Replaces the state file whole; a failure leaves the older state in force
// and is answered with its cause: "Devam noktası kaydedilemedi ({}): {}"
// with the table last completed and the reason (without a table yet, the
// reason alone after a colon).
dv::Expected<void> save_progress_state(const std::string& path, const ProgressState& state);

}  // namespace dv::backup
