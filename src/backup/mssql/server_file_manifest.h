// What the native backup and the bacpac export record alike about a file
// the server side produced: the database, the server, the times, the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "backup/backup_records.h"
#include "backup/local_time.h"
#include "db/connection_handle.h"
#include "profiles/session_config.h"

namespace dv::backup {

struct ServerFileRecord {
  StrategyKind strategy;
  std::string database;
  std::uint16_t port = 0;
  LocalTime started_at;
  std::chrono::steady_clock::time_point started;
  std::string final_path;
  std::uint64_t size = 0;
  std::string sha256;
};

// Fills M's fields from R, the handle and the profile (compression none,
// finished now); tables and warnings stay as M has them.
void fill_server_file_manifest(LocalBackupManifest& m, const ServerFileRecord& r, const dv::db::ConnectionHandle& handle,
                               const dv::profiles::SessionConfig& profile);

double seconds_since(std::chrono::steady_clock::time_point start);

}  // namespace dv::backup
