/*
 * Has SQL Server write a .bak into a folder of its own, verifies it there, then brings it to the
 * target folder through a mounted share or SFTP. For each database the steps are backup,
 * verification, copy to a work file, size check and digest, rename to the final name, cleanup of
 * the server's copy, and manifest. Guards remove leftovers when a step returns early, and each is
 * disarmed once its file is published, removed or meant to stay. Databases run one after another,
 * and the first error ends the whole run.
 */
#include "backup/mssql/s2_native_backup.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "backup/backup_paths.h"
#include "backup/digest.h"
#include "backup/local_time.h"
#include "backup/manifest.h"
#include "backup/mssql/server_file_manifest.h"
#include "backup/mssql/backup_setting.h"
#include "backup/mssql/names.h"
#include "backup/mssql/s2_sftp.h"
#include "backup/mssql/s2_transfer.h"
#include "backup/mssql/table_stats.h"
#include "backup/mssql/temp_file_guard.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "db/session_id.h"
#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace fs = std::filesystem;

namespace {

using Fail = dv::Unexpected<std::string>;

// What one run fixes before the first database.
struct S2Run {
  // The folder as SQL Server sees it. local_dir is the route by which this program reaches the
  // same files, so the two paths usually differ.
  std::string server_dir;
  std::string local_dir;  // the share mount or the SFTP folder
  bool sftp = false;
};

// Runs before any BACKUP, so an incomplete configuration fails without leaving a file on the
// server.
dv::Expected<S2Run> prepare(const LocalBackupOptions& options, const dv::profiles::SessionConfig& profile) {
  S2Run run;
  auto server = require_backup_setting(options.mssql_server_backup_dir, kServerBackupDirLabel);
  if (!server) return Fail{std::move(server).error()};
  run.server_dir = std::move(*server);
  run.sftp = options.mssql_backup_transfer == MssqlBackupTransfer::Sftp;
  auto local = run.sftp ? require_backup_setting(options.mssql_sftp_remote_dir, kSftpRemoteDirLabel)
                        : require_backup_setting(options.mssql_share_mount_dir, kShareMountDirLabel);
  if (!local) return Fail{std::move(local).error()};
  run.local_dir = std::move(*local);
  // The SFTP branches later dereference profile.ssh without testing it.
  if (run.sftp && !profile.ssh) return Fail{std::string(kSftpNeedsSshProfile)};
  return run;
}

}  // namespace

// Trailing slashes are dropped first, so "/data//" and "a.bak" give "/data/a.bak", and the root
// "/" gives "/a.bak".
std::string join_sftp_path(const std::string& folder, const std::string& name) {
  std::string out = folder;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out + "/" + name;
}

// The server may run on Windows or Linux whatever this program runs on, so the folder's own text
// decides: one backslash anywhere selects the backslash, otherwise a slash is used.
std::string s2_server_path(const std::string& folder, const std::string& name) {
  const char sep = folder.find('\\') != std::string::npos ? '\\' : '/';
  std::string out = folder;
  while (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  return out + sep + name;
}

// Puts a new UUID before the extension: "shop.bak" becomes "shop_", the UUID and ".bak". This
// keeps runs from meeting under one name, on the server or in the target folder. A name whose only
// dot comes first has no stem and is refused.
dv::Expected<std::string> s2_file_name(const std::string& template_name) {
  const auto dot = template_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return Fail{std::string("Yedek dosyasının uzantısı bulunamadı.")};
  return template_name.substr(0, dot) + "_" + dv::db::new_uuid_v4() + template_name.substr(dot);
}

// An error on a later database returns no manifests at all, although the files of earlier
// databases stay published and recorded.
dv::Expected<std::vector<LocalBackupManifest>> run_s2_native_backup(const BackupProgressSink& sink,
                                                                    const dv::jobs::JobRegistration& job,
                                                                    dv::db::DbManager& manager,
                                                                    const dv::db::ConnectionHandle& handle,
                                                                    const LocalBackupOptions& options,
                                                                    const dv::profiles::SessionConfig& profile) {
  auto run = prepare(options, profile);
  if (!run) return Fail{std::move(run).error()};
  std::vector<LocalBackupManifest> manifests;
  manifests.reserve(options.databases.size());
  const std::uint64_t total = options.databases.size();
  const std::uint16_t port = profile.port.value_or(dv::profiles::default_port(profile.db_type));
  for (std::size_t i = 0; i < options.databases.size(); ++i) {
    const std::string& db = options.databases[i];
    // Cancellation is tested between steps here; a BACKUP statement already sent is waited for.
    if (job.cancelled()) return Fail{std::string("İptal edildi.")};
    const LocalTime started_at = local_time_now();
    const auto started = std::chrono::steady_clock::now();
    auto template_path = expand_backup_path_template(options.target_dir, db, options.path_template, "bak", started_at);
    if (!template_path) return Fail{std::move(template_path).error()};
    auto name = s2_file_name(fs::path(*template_path).filename().string());
    if (!name) return Fail{std::move(name).error()};
    const std::string final_path = (fs::path(*template_path).parent_path() / *name).string();
    // The same file name goes into all three paths, which is how the file the server writes is
    // found again from this side.
    const std::string server_path = s2_server_path(run->server_dir, *name);
    const std::string local_copy =
        run->sftp ? join_sftp_path(run->local_dir, *name) : (fs::path(run->local_dir) / *name).string();

    // Released in reverse: the connection, the work file, then the server's copy.
    std::optional<TempBackupFileGuard> share_guard;
    std::optional<SftpCleanupGuard> sftp_guard;
    // Armed before BACKUP starts, so a failed or cancelled run also clears the server's folder.
    // With cleanup switched off, neither guard removes anything.
    if (!run->sftp) {
      share_guard.emplace(local_copy);
      if (!options.cleanup_server_backup) share_guard->disarm();
    } else if (options.cleanup_server_backup) {
      sftp_guard.emplace(*profile.ssh, local_copy);
    }
    report_progress(sink, {job.id(), db, "", "SQL Server .bak yedeği oluşturuluyor", 0, 0, 0, 0, 0, i, total});
    const std::string disk = " TO DISK = " + db::quote_literal_doubled(db::ServerFlavour::Mssql, server_path, true);
    // COPY_ONLY keeps this backup out of the server's own backup chain, so later differential
    // backups keep their base. CHECKSUM stores the sums that the verification below checks.
    auto backed_up = manager.execute(handle,
                                     "BACKUP DATABASE " + db::quote_identifier_by_family(db::ServerFlavour::Mssql, db) +
                                         disk + " WITH COPY_ONLY, INIT, CHECKSUM, STATS = 10",
                                     db);
    if (!backed_up) return Fail{fmt::format("{} veritabanı yedeklenemedi: {}", db, backed_up.error().message())};
    if (job.cancelled()) return Fail{std::string("İptal edildi.")};
    // Has to use the server's path and run while that copy still exists. A damaged backup stops
    // here, before any time goes into the transfer.
    auto verified = manager.execute(
        handle,
        "RESTORE VERIFYONLY FROM DISK = " + db::quote_literal_doubled(db::ServerFlavour::Mssql, server_path, true) +
            " WITH CHECKSUM",
        db);
    if (!verified) return Fail{fmt::format("{} .bak bütünlük doğrulaması başarısız: {}", db, verified.error().message())};

    // The copy is written under a separate name and renamed at the end, so final_path never shows
    // a half-written backup.
    const std::string work = part_path_for(final_path);
    TempBackupFileGuard work_guard(work);
    // Outlives the download because the cleanup further down deletes the remote file over the same
    // connection.
    std::optional<S2SftpConnection> conn;
    dv::Expected<std::uint64_t> copied = 0;
    if (run->sftp) {
      auto opened = open_s2_sftp_session(*profile.ssh);
      if (!opened) return Fail{std::move(opened).error()};
      conn.emplace(std::move(*opened));
      copied = download_s2_sftp_backup(*conn, local_copy, work, {job.id(), db, i, total}, sink, job);
    } else {
      copied = copy_s2_share_backup(local_copy, work, final_path);
    }
    if (!copied) return Fail{std::move(copied).error()};
    // Size and digest are both taken from the work file, so a short copy or a read error is
    // noticed before anything appears at final_path.
    auto size = verify_s2_local_size(work, *copied);
    if (!size) return Fail{std::move(size).error()};
    auto digest = sha256_file(work);
    if (!digest) return Fail{std::move(digest).error()};
    if (auto published = publish_backup_file(work, final_path); !published)
      return Fail{"Dosya tamamlanamadı (rename): " + published.error()};
    // After the rename the work path no longer exists, and the guard has nothing left to remove.
    work_guard.disarm();

    LocalBackupManifest m;
    m.warnings.push_back("S2, SQL Server BACKUP CHECKSUM ve RESTORE VERIFYONLY doğrulamasını kullandı.");
    // The table list is extra information: the backup is already verified and published, so a
    // failure here becomes a warning in the manifest.
    auto tables = read_mssql_table_stats(manager, handle, db);
    if (tables) {
      m.tables = std::move(*tables);
    } else {
      m.warnings.push_back("Manifest tablo metaverisi alınamadı; SQL Server yedeği başarıyla doğrulandı: " +
                           tables.error());
    }
    // Reached only after publishing, so the server's copy is not deleted before a complete one
    // exists in the target folder.
    if (!options.cleanup_server_backup) {
      m.warnings.push_back((run->sftp ? "SFTP sunucusundaki .bak kopyası temizleme ayarı kapalı olduğu için bırakıldı: "
                                      : "Paylaşımdaki .bak kopyası temizleme ayarı kapalı olduğu için bırakıldı: ") +
                           local_copy);
    } else if (run->sftp) {
      // Only a successful removal disarms the guard. After a failure it stays armed and acts once
      // more when this iteration ends, unlike in the share branch below.
      if (auto removed = conn->remove(local_copy); removed) {
        sftp_guard->disarm();
      } else {
        m.warnings.push_back(
            fmt::format("SFTP sunucusundaki geçici .bak dosyası silinemedi ({}): {}", local_copy, removed.error()));
      }
    } else {
      // Tried once: a failure is a warning, not a second attempt by the guard.
      share_guard->disarm();
      if (::unlink(local_copy.c_str()) != 0)
        m.warnings.push_back(fmt::format("Paylaşımdaki geçici .bak dosyası silinemedi ({}): {}", local_copy,
                                         dv::folders::system_error_text(errno)));
    }
    if (conn) conn->close();

    fill_server_file_manifest(m, {StrategyKind::S2MssqlBak, db, port, started_at, started, final_path, *size, *digest},
                              handle, profile);
    // The published file stays even if this fails, but the run then ends with an error.
    if (auto recorded = record_backup(m, options); !recorded) return Fail{std::move(recorded).error()};
    // The floor of 0.01 seconds avoids a division by zero: 1000 bytes in no measurable time report
    // 100000 bytes per second. i + 1 counts this database as done.
    report_progress(sink, {job.id(), db, "", "Yerel .bak doğrulandı", 0, 0, *size,
                           static_cast<double>(*size) / std::max(seconds_since(started), 0.01), 0, i + 1, total});
    manifests.push_back(std::move(m));
  }
  return manifests;
}

}  // namespace dv::backup
