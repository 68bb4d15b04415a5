/*
 * Copies what is known about a server-produced file into a manifest and takes the finish time at
 * the moment of the call, so the call belongs after the file is complete.
 */
#include "backup/mssql/server_file_manifest.h"

#include "core/text/utf8.h"

namespace dv::backup {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void fill_server_file_manifest(LocalBackupManifest& m, const ServerFileRecord& r, const dv::db::ConnectionHandle& handle,
                               const dv::profiles::SessionConfig& profile) {
  m.strategy = r.strategy;
  m.database = r.database;
  m.server_engine = "mssql";
  m.server_version = handle.server_version.value_or("");
  m.server_host = profile.host;
  m.server_port = r.port;
  m.started_at = rfc3339(r.started_at);
  m.finished_at = rfc3339(local_time_now());
  // Taken from the steady clock, so a wall clock change during the backup cannot distort it,
  // though finished_at minus started_at may then differ.
  m.duration_secs = seconds_since(r.started);
  m.file_path = dv::text::to_valid_utf8(r.final_path);
  m.file_size_bytes = r.size;
  m.sha256 = r.sha256;
  m.compression = BackupCompression::None;
}

}  // namespace dv::backup
