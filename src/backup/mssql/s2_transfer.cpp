/*
 * Brings a finished server backup into a local work file, by copying it from the mounted share or
 * downloading it over SFTP. Both ways accept only a regular file that is not empty, create the
 * work file anew, flush it to disk and return the number of bytes written. The size check at the
 * end takes such a count and compares it with what the work path holds. Nothing here renames the
 * work file or deletes it after a failure.
 */
#include "backup/mssql/s2_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace {

using dv::folders::system_error_text;

// Closes its descriptor on every way out of the scope. It must not be copied, since both copies
// would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A new file only: a leftover of the same name is never written over.
int create_new(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// The whole block, retrying interruptions; a write that takes nothing fails.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Callers build their message from errno, and a write of zero bytes does not set it.
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A megabyte a read and a write: the same bytes as in 8 KiB blocks, with a
// hundredth of the system calls.
constexpr std::size_t kShareBlock = 1 << 20;

dv::Expected<std::uint64_t> copy_blocks(int in, int out) {
  std::vector<char> block(kShareBlock);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    // A failed read and a failed write_all both leave their reason in errno, so one message serves
    // both. Nothing may come in between that could change it.
    if (n < 0 || (n > 0 && !write_all(out, block.data(), static_cast<std::size_t>(n))))
      return dv::unexpected("SMB/UNC yedeği kopyalanamadı: " + system_error_text(errno));
    if (n == 0) return copied;
    copied += static_cast<std::uint64_t>(n);
  }
}

// Eight of the connection's 32 KiB read requests, and an eighth of its 2 MiB read-ahead.
// Cancellation is checked and progress reported once per block.
constexpr std::size_t kDownloadBlock = 256 << 10;

}  // namespace

// The final path appears only in error texts; the bytes go to the work path. The share file is
// opened before the work file is created, so an unreadable source leaves no empty file behind.
dv::Expected<std::uint64_t> copy_s2_share_backup(const std::filesystem::path& share, const std::filesystem::path& work,
                                                 const std::filesystem::path& final_path) {
  struct stat st {};
  if (::stat(share.c_str(), &st) != 0)
    return dv::unexpected(fmt::format("SQL Server yedeği oluşturdu ancak SMB/UNC dosyası yerelden okunamadı ({}): {}",
                                      share.string(), system_error_text(errno)));
  if (!S_ISREG(st.st_mode) || st.st_size == 0)
    return dv::unexpected("SQL Server yedek dosyası boş veya normal dosya değil: " + share.string());
  const auto wrapped = [&](const std::string& inner) {
    return dv::unexpected(fmt::format("SMB/UNC yedeği yerel hedefe kopyalanamadı ({}): {}", final_path.string(), inner));
  };
  Fd in{::open(share.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return wrapped("SMB/UNC yedeği okunamadı: " + system_error_text(errno));
  Fd out{create_new(work)};
  if (out.fd < 0) return wrapped("Geçici yerel yedek dosyası oluşturulamadı: " + system_error_text(errno));
  auto copied = copy_blocks(in.fd, out.fd);
  if (!copied) return wrapped(copied.error());
  // write only hands the bytes to the kernel, so a full or failing disk may show up first here.
  // The descriptor's later close does not report errors.
  if (::fsync(out.fd) != 0) return wrapped("Geçici yedek dosyası diske yazılamadı: " + system_error_text(errno));
  return *copied;
}

dv::Expected<std::uint64_t> download_s2_sftp_backup(S2SftpConnection& conn, const std::string& remote,
                                                    const std::filesystem::path& work,
                                                    const TransferProgress& progress,
                                                    const BackupProgressSink& sink,
                                                    const dv::jobs::JobRegistration& job) {
  auto attrs = conn.stat(remote);
  if (!attrs)
    return dv::unexpected(fmt::format("SQL Server yedeği SFTP host'unda bulunamadı ({}). SQL Server'ın yazdığı dosya "
                                      "SSH/SFTP sunucusundan erişilebilir olmalıdır: {}",
                                      remote, attrs.error()));
  // 0100640 masked with 0170000 gives 0100000, a regular file. The size must be known as well: it
  // bounds the read-ahead, serves as the progress total and is compared with the byte count at the
  // end.
  if (!attrs->permissions || (*attrs->permissions & 0170000) != 0100000 || !attrs->size || *attrs->size == 0)
    return dv::unexpected("SFTP sunucusundaki yedek normal veya boş olmayan dosya değil: " + remote);
  const std::uint64_t remote_size = *attrs->size;
  auto file = conn.open(remote, O_RDONLY, 0);
  if (!file) return dv::unexpected("SFTP .bak dosyası açılamadı: " + file.error());
  Fd out{create_new(work)};
  if (out.fd < 0) return dv::unexpected("Yerel geçici .bak oluşturulamadı: " + system_error_text(errno));
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t copied = 0;
  for (;;) {
    if (job.cancelled()) return dv::unexpected(std::string("İptal edildi."));
    // The flag is passed in as well because a read can wait long on a silent server; the check
    // above covers only the time between blocks. The returned view is valid until the next read,
    // so it is written out first.
    auto block = conn.read(*file, kDownloadBlock, remote_size, [&job] { return job.cancelled(); });
    if (!block) {
      if (block.error().cancelled) return dv::unexpected(std::string("İptal edildi."));
      return dv::unexpected("SFTP .bak okunamadı: " + block.error().text);
    }
    if (block->empty()) break;
    if (!write_all(out.fd, block->data(), block->size()))
      return dv::unexpected("Yerel .bak yazılamadı: " + system_error_text(errno));
    copied = copied > UINT64_MAX - block->size() ? UINT64_MAX : copied + block->size();
    LocalBackupProgress p;
    p.job_id = progress.job_id;
    p.database = progress.database;
    p.step = "SFTP .bak indiriliyor";
    p.rows_done = copied;
    p.rows_total = remote_size;
    p.bytes_done = copied;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The floor of 0.01 seconds keeps the first reports sensible: 262144 bytes after 1 ms show as
    // about 26 MB/s instead of 262 MB/s.
    p.bytes_per_sec = static_cast<double>(copied) / std::max(secs, 0.01);
    p.db_done = progress.db_index;
    p.db_total = progress.db_total;
    report_progress(sink, p);
  }
  if (::fsync(out.fd) != 0) return dv::unexpected("Yerel .bak diske yazılamadı: " + system_error_text(errno));
  if (auto closed = conn.close(*file); !closed) return dv::unexpected("SFTP .bak dosyası kapatılamadı: " + closed.error());
  // The loop runs to the server's end of file, not to the size read at the start, so a file that
  // shrank or grew meanwhile is refused. With 1048576 bytes announced, both 786432 and 1310720
  // received bytes fail.
  if (copied != remote_size)
    return dv::unexpected(fmt::format("SFTP aktarım boyutu uyuşmuyor: kaynak {}, yerel {} bayt.", remote_size, copied));
  return copied;
}

// Asks the file system by path instead of trusting the write loop's count. Zero fails even when
// both numbers agree, so an empty file cannot pass as a backup.
dv::Expected<std::uint64_t> verify_s2_local_size(const std::filesystem::path& work, std::uint64_t copied) {
  struct stat st {};
  if (::stat(work.c_str(), &st) != 0) return dv::unexpected("Yerel .bak boyutu okunamadı: " + system_error_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size != copied || size == 0)
    return dv::unexpected(
        fmt::format("Yerel .bak boyut doğrulaması başarısız: kopyalanan {}, diskte {} bayt.", copied, size));
  return size;
}

}  // namespace dv::backup
