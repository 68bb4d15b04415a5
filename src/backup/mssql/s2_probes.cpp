/*
 * Proves before a backup that the pick-up folder can be reached and written, through a mounted
 * directory or over SFTP. Both ways check the setting, confirm that the target is a directory,
 * create a uniquely named file, write a short text into it and delete it, and the first step that
 * fails ends the probe with its own message. Even a success carries a warning, because nothing
 * here shows that SQL Server's folder and the pick-up folder are the same place.
 */
#include "backup/mssql/s2_probes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "backup/free_disk.h"
#include "backup/mssql/backup_setting.h"
#include "backup/mssql/s2_native_backup.h"
#include "backup/mssql/s2_sftp.h"
#include "backup/mssql/temp_file_guard.h"
#include "db/session_id.h"
#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace {

using Fail = dv::Unexpected<std::string>;
using dv::folders::system_error_text;

}  // namespace

dv::Expected<TransferProbe> probe_smb_transfer(const std::string& server_dir, const LocalBackupOptions& options) {
  auto mount = require_backup_setting(options.mssql_share_mount_dir, kShareMountDirLabel);
  if (!mount) return Fail{std::move(mount).error()};
  struct stat st {};
  if (::stat(mount->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail{"Yerel SMB/UNC bağlama dizini bulunamadı veya dizin değil: " + *mount};
  const std::string test = (std::filesystem::path(*mount) / (".dravolin-s2-preflight-" + dv::db::new_uuid_v4())).string();
  // Set up before the file exists, so every return between its creation and the explicit unlink
  // happens with the guard still armed.
  TempBackupFileGuard guard(test);
  // O_EXCL turns a name already in use into an error instead of opening that file; 0600 limits the
  // new one to its owner.
  const int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail{fmt::format("SMB/UNC dizinine güvenli test dosyası oluşturulamıyor ({}): {}", test,
                            system_error_text(errno))};
  // A write may take less than it was offered: if 10 of the 25 bytes go out, the next round sends
  // the other 15 from offset 10.
  for (std::size_t off = 0; off < kProbeContents.size();) {
    const ssize_t w = ::write(fd, kProbeContents.data() + off, kProbeContents.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that takes nothing sets no errno, so EIO stands for it. The code is saved first
      // because close may change errno.
      const int err = w == 0 ? EIO : errno;
      ::close(fd);
      return Fail{"SMB/UNC test dosyasına yazılamıyor: " + system_error_text(err)};
    }
    off += static_cast<std::size_t>(w);
  }
  ::close(fd);
  if (::unlink(test.c_str()) != 0)
    return Fail{fmt::format("SMB/UNC dizinindeki preflight dosyası temizlenemedi ({}): {}", test,
                            system_error_text(errno))};
  guard.disarm();
  auto free = free_disk_bytes(*mount);
  if (!free) return Fail{std::move(free).error()};
  return TransferProbe{
      {"warning", "SMB/UNC eşlemesi",
       fmt::format("SQL Server dizini `{}` ile yerel dizin `{}` aynı SMB/UNC paylaşımına karşılık gelmelidir. Yolu "
                   "çalıştırma sırasında doğrulama gereklidir.",
                   server_dir, *mount),
       "SQL Server servis hesabına sunucu dizinine yazma, uygulamaya aynı paylaşımda okuma/silme yetkisi verin."},
      *free};
}

dv::Expected<TransferProbe> probe_sftp_transfer(const std::string& server_dir, const LocalBackupOptions& options,
                                                const std::optional<dv::profiles::SessionConfig>& profile) {
  auto remote = require_backup_setting(options.mssql_sftp_remote_dir, kSftpRemoteDirLabel);
  if (!remote) return Fail{std::move(remote).error()};
  if (!profile || !profile->ssh) return Fail{std::string(kSftpNeedsSshProfile)};
  auto conn = open_s2_sftp_session(*profile->ssh);
  if (!conn) return Fail{std::move(conn).error()};
  auto attrs = conn->stat(*remote);
  if (!attrs) return Fail{fmt::format("SFTP dizini erişilemiyor ({}): {}", *remote, attrs.error())};
  // The mask keeps only the file type bits: 0040755 gives 0040000, a directory, while 0100644
  // gives 0100000 and is refused. A server that reports no permissions is refused too, as the type
  // is then unknown.
  if (!attrs->permissions || (*attrs->permissions & 0170000) != 0040000)
    return Fail{"SFTP hedefi dizin değil: " + *remote};
  const std::string test = join_sftp_path(*remote, ".dravolin-s2-" + dv::db::new_uuid_v4());
  auto file = conn->open(test, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!file) return Fail{"SFTP hedef dizinine yazılamıyor: " + file.error()};
  // Once created, a failed step still takes the test file away.
  const auto failed = [&](std::string text) {
    (void)conn->close(*file);
    (void)conn->remove(test);
    return Fail{std::move(text)};
  };
  if (auto wrote = conn->write(*file, std::string(kProbeContents)); !wrote)
    return failed("SFTP ön kontrol dosyasına yazılamıyor: " + wrote.error());
  // When this close fails, the helper closes once more. The first call has already taken the
  // handle out of the shared file record, so the second does nothing and the helper goes on to the
  // removal.
  if (auto closed = conn->close(*file); !closed) return failed("SFTP ön kontrol dosyası kapatılamadı: " + closed.error());
  if (auto removed = conn->remove(test); !removed) return Fail{"SFTP ön kontrol dosyası silinemedi: " + removed.error()};
  conn->close();
  return TransferProbe{
      {"warning", "SFTP ve sunucu yolu eşlemesi",
       fmt::format("SSH/SFTP `{}` erişimi doğrulandı. SQL Server yedek dizini `{}` ve SFTP dizini `{}` aynı dosyaya "
                   "erişebilmelidir; bu eşleme yedekleme sırasında sınanır.",
                   profile->ssh->host, server_dir, *remote),
       "SQL Server host'una SSH erişimi verin veya her iki host'tan erişilebilen ortak dizin kullanın."},
      0};
}

}  // namespace dv::backup
