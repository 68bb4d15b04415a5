/*
 * Exports the listed SQL Server databases to .bacpac files, one after another, by running
 * SqlPackage as a child process, and returns a manifest for each. The program is probed once;
 * then, per database, the child writes a part file, which is checked, hashed, renamed to a unique
 * final name and described in a manifest before retention runs. BacpacGuard removes the file a
 * failed step leaves behind, and PasswordFile keeps the login secret on disk only while the child
 * may need it. Two Reader threads drain the child's output while the main loop polls for its exit
 * and for a cancel. The first error ends the whole run.
 */
#include "backup/mssql/s3_bacpac_export.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "backup/backup_paths.h"
#include "backup/digest.h"
#include "backup/local_time.h"
#include "backup/manifest.h"
#include "backup/mssql/server_file_manifest.h"
#include "backup/mssql/s3_sqlpackage.h"
#include "backup/mssql/table_stats.h"
#include "core/text/unicode.h"
#include "db/session_id.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"
#include "platform/process/spawn.h"

namespace dv::backup {

namespace fs = std::filesystem;

namespace {

using Fail = dv::Unexpected<std::string>;
using dv::folders::system_error_text;

// A work or final file that must not outlive a failed database.
class BacpacGuard {
 public:
  ~BacpacGuard() { remove(); }
  // Arming again replaces the earlier path without removing that file.
  void arm(std::string path) { path_ = std::move(path); }
  void disarm() { path_.reset(); }

 private:
  // A file that does not exist is no error, because the child may have failed before creating it.
  // A failed unlink is printed, since a destructor has no caller to return an error to.
  void remove() {
    if (!path_) return;
    struct stat st {};
    if (::stat(path_->c_str(), &st) != 0) return;
    if (::unlink(path_->c_str()) != 0)
      std::fputs(fmt::format("Geçici .bacpac dosyası temizlenemedi ({}): {}\n", *path_, system_error_text(errno)).c_str(),
                 stderr);
  }
  std::optional<std::string> path_;
};

// The response file that carries the password: one "/SourcePassword:" line
// in a 0600 file of a fresh 0700 folder, both gone with this object.
class PasswordFile {
 public:
  // The object takes over the folder as soon as mkdtemp has made it, so each later failure return
  // also removes the folder and whatever was written into it. The password fills the rest of one
  // line as it stands, which is why run_s3_bacpac_export refuses one with a line break.
  static dv::Expected<std::unique_ptr<PasswordFile>> write(const std::string& password) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (fs::path(tmp && *tmp ? tmp : "/tmp") / "dravolin-sqlpackage-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return Fail{system_error_text(errno)};
    auto out = std::unique_ptr<PasswordFile>(new PasswordFile(folder));
    std::string path = folder + "/args-XXXXXX";
    const int fd = dv::folders::open_new_temporary(path);
    if (fd < 0) return Fail{system_error_text(errno)};
    out->path_ = path;
    std::string line = "/SourcePassword:" + password + "\n";
    std::size_t off = 0;
    // A write may accept fewer bytes than asked, so the loop goes on from off and retries a call
    // that a signal interrupted.
    while (off < line.size()) {
      const ssize_t w = ::write(fd, line.data() + off, line.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
    // Kept now, because the cleanse and the close below may change errno before the message is
    // built.
    const int err = errno;
    OPENSSL_cleanse(line.data(), line.size());
    ::close(fd);
    if (off < line.size()) return Fail{system_error_text(err)};
    return out;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~PasswordFile() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  explicit PasswordFile(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_, path_;
};

// One stream's reader, on a thread of its own: it may outlive a run that
// stops waiting for it, and ends when the pipe closes.
struct Reader {
  // Owned jointly by the Reader and its thread, so a detached thread still has a place to store
  // its result after the Reader is gone. No lock is needed, because take() reads the result after
  // joining.
  struct Shared {
    std::optional<dv::Expected<std::vector<std::string>>> result;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::thread thread;
  Reader(std::string password, int fd) {
    // The thread works on its own copy of the password and wipes it when the pump returns.
    thread = std::thread([s = shared, password = std::move(password), fd]() mutable {
      s->result = pump_sqlpackage_output(password, fd);
      OPENSSL_cleanse(password.data(), password.size());
    });
  }
  // Destroying a joinable std::thread would terminate the program, and joining here could hold up
  // a cancelled run for as long as some process keeps the pipe open.
  ~Reader() {
    if (thread.joinable()) thread.detach();
  }
  // Blocks until the stream ends. Call it once: the thread cannot be joined a second time and the
  // result is moved out.
  dv::Expected<std::vector<std::string>> take() {
    thread.join();
    return std::move(*shared->result);
  }
};

// A nonzero signal wins over the exit code: signal 9 gives "sinyal 9", a plain exit with code 1
// gives "1".
std::string exit_text(const dv::process::ExitStatus& s) {
  return s.signal ? fmt::format("sinyal {}", s.signal) : std::to_string(s.code);
}

struct Tls {
  bool encrypt = false;
  bool verify = false;
};

// Without an ssl block the old use_ssl switch decides on encryption and the certificate is not
// verified. With one, use_ssl is ignored: Disabled gives {false, false}, VerifyCa and VerifyFull
// give {true, true}, and the remaining modes give {true, false}.
Tls tls_of(const dv::profiles::SessionConfig& profile) {
  using dv::profiles::SslMode;
  if (!profile.ssl) return {profile.use_ssl, false};
  const SslMode mode = profile.ssl->mode;
  return {mode != SslMode::Disabled, mode == SslMode::VerifyCa || mode == SslMode::VerifyFull};
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// A colon marks a bare IPv6 address, so "fe80::1" with port 1433 becomes "tcp:[fe80::1],1433". A
// host that already starts with a bracket is left alone, and "db1" becomes "tcp:db1,1433".
std::string sqlpackage_server_address(const std::string& host, std::uint16_t port) {
  if (host.find(':') != std::string::npos && host.rfind('[', 0) != 0) return fmt::format("tcp:[{}],{}", host, port);
  return fmt::format("tcp:{},{}", host, port);
}

dv::Expected<std::vector<LocalBackupManifest>> run_s3_bacpac_export(const BackupProgressSink& sink,
                                                                    const dv::jobs::JobRegistration& job,
                                                                    dv::db::DbManager& manager,
                                                                    const dv::db::ConnectionHandle& handle,
                                                                    const LocalBackupOptions& options,
                                                                    const dv::profiles::SessionConfig& profile) {
  // Probed before the loop, so an unusable program fails the run before a file or folder is made.
  auto program = probe_sqlpackage(options.mssql_sqlpackage_path);
  if (!program) return Fail{std::move(program).error()};
  const std::string password = profile.password.value_or("");
  // Trimming serves just this test; the user name is handed to SqlPackage with its spaces intact.
  if (password.empty() || dv::text::trim_white_space(profile.user).empty())
    return Fail{std::string("S3 SqlPackage dışa aktarımı için SQL Server kullanıcı adı ve parolası gerekir.")};
  // A line break would start another argument of the response file.
  if (password.find_first_of("\r\n") != std::string::npos)
    return Fail{std::string("S3 SqlPackage dışa aktarımı satır sonu içeren bir parolayı aktaramaz.")};
  const Tls tls = tls_of(profile);
  const std::uint16_t port = profile.port.value_or(dv::profiles::default_port(profile.db_type));
  const std::string server = sqlpackage_server_address(profile.host, port);
  std::vector<LocalBackupManifest> manifests;
  manifests.reserve(options.databases.size());
  const std::uint64_t total = options.databases.size();
  for (std::size_t i = 0; i < options.databases.size(); ++i) {
    const std::string& db = options.databases[i];
    if (job.cancelled()) return Fail{std::string("İptal edildi.")};
    const LocalTime started_at = local_time_now();
    // The steady clock measures the duration, so a change of the wall clock during a long export
    // does not distort it.
    const auto started = std::chrono::steady_clock::now();
    auto template_path =
        expand_backup_path_template(options.target_dir, db, options.path_template, "bacpac", started_at);
    if (!template_path) return Fail{std::move(template_path).error()};
    const fs::path tp(*template_path);
    // A template that expands to a path ending in a slash has no file name to build on.
    if (!tp.has_filename()) return Fail{std::string("BACPAC dosyasının adı bulunamadı.")};
    // The UUID keeps two exports from the same template apart: "sales.bacpac" becomes
    // "sales_<uuid>.bacpac" in the same folder.
    const std::string final_path =
        (tp.parent_path() / fmt::format("{}_{}.bacpac", tp.stem().string(), dv::db::new_uuid_v4())).string();
    const std::string work = part_path_for(final_path);
    // Declared before the secret, the child and the readers. Locals are destroyed in reverse
    // order, so on an early return the child handle goes first and the work file is removed after
    // it.
    BacpacGuard work_guard, final_guard;
    work_guard.arm(work);
    report_progress(sink, {job.id(), db, "", "SqlPackage .bacpac dışa aktarımı", 0, 0, 0, 0, 0, i, total});

    auto secret = PasswordFile::write(password);
    if (!secret) return Fail{fmt::format("SqlPackage başlatılamadı ({}): {}", program->path, secret.error())};
    // The trust option is the opposite of verify: a session that does not verify the certificate
    // passes true. The last argument names the response file, so the password itself is absent
    // from argv.
    dv::process::SpawnOptions spawn({program->path, "/Action:Export", "/SourceServerName:" + server,
                                     "/SourceDatabaseName:" + db, "/SourceUser:" + profile.user,
                                     std::string("/SourceEncryptConnection:") + flag(tls.encrypt),
                                     std::string("/SourceTrustServerCertificate:") + flag(!tls.verify),
                                     "/TargetFile:" + work, "@" + (*secret)->path()});
    // A bare name is pinned to the current folder, matching how probe_sqlpackage ran it, so the
    // same file is started.
    if (spawn.argv[0].find('/') == std::string::npos) spawn.argv[0] = "./" + spawn.argv[0];
    spawn.in = dv::process::Stdio::null;
    spawn.out = dv::process::Stdio::pipe;
    spawn.err = dv::process::Stdio::pipe;
    spawn.own_group = true;
    spawn.kill_on_drop = true;
    auto child = dv::process::spawn(spawn);
    if (!child) {
      std::string why = child.error();
      // The spawn error may begin with the program name, which the message below already gives.
      if (why.rfind(spawn.argv[0] + ": ", 0) == 0) why.erase(0, spawn.argv[0].size() + 2);
      return Fail{fmt::format("SqlPackage başlatılamadı ({}): {}", program->path, why)};
    }
    if (child->stdout_fd() < 0) return Fail{std::string("SqlPackage stdout kanalı açılamadı.")};
    if (child->stderr_fd() < 0) return Fail{std::string("SqlPackage stderr kanalı açılamadı.")};
    // The readers own copies of the pipes, so closing ours never races their reads.
    Reader out(password, ::fcntl(child->stdout_fd(), F_DUPFD_CLOEXEC, 3));
    Reader err(password, ::fcntl(child->stderr_fd(), F_DUPFD_CLOEXEC, 3));
    child->close_fd(1);
    child->close_fd(2);
    std::optional<dv::process::ExitStatus> status;
    // An empty status means the child is still running. Each pass waits up to 250 ms, so a cancel
    // is noticed about that soon.
    while (!status) {
      if (job.cancelled()) {
        if (auto killed = child->kill(); !killed) return Fail{"SqlPackage iptal edilemedi: " + killed.error()};
        // The killed child is waited for before returning, so it has ended by the time the guard
        // removes the work file.
        if (auto ended = child->wait(); !ended) return Fail{"SqlPackage iptal edilemedi: " + ended.error()};
        return Fail{std::string("İptal edildi.")};
      }
      auto waited = child->wait_for(std::chrono::milliseconds(250));
      if (!waited) return Fail{"SqlPackage işlemi izlenemedi: " + waited.error()};
      status = *waited;
    }
    secret->reset();  // the child has ended: nothing reads it any more
    auto out_tail = out.take();
    if (!out_tail) return Fail{std::move(out_tail).error()};
    auto err_tail = err.take();
    if (!err_tail) return Fail{std::move(err_tail).error()};
    if (!status->success()) {
      std::vector<std::string> lines = std::move(*out_tail);
      // Standard output comes first, then standard error, each already cut to its own tail and
      // redacted by the pump.
      lines.insert(lines.end(), err_tail->begin(), err_tail->end());
      const std::string detail = lines.empty() ? "SqlPackage ayrıntı vermedi." : fmt::format("{}", fmt::join(lines, "\n"));
      return Fail{fmt::format("SqlPackage .bacpac dışa aktarımı başarısız (kod {}): {}", exit_text(*status), detail)};
    }
    struct stat st {};
    // A zero exit code alone is not accepted as proof: the work file must exist, be a regular file
    // and hold at least one byte.
    if (::stat(work.c_str(), &st) != 0) return Fail{"SqlPackage .bacpac çıktısı bulunamadı: " + system_error_text(errno)};
    if (!S_ISREG(st.st_mode) || st.st_size == 0)
      return Fail{std::string("SqlPackage boş veya normal dosya olmayan .bacpac üretti.")};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    auto digest = sha256_file(work);
    if (!digest) return Fail{std::move(digest).error()};
    // The hash was taken from the work file; the rename does not change its content, so it holds
    // for the final file too.
    if (auto published = publish_backup_file(work, final_path); !published)
      return Fail{"Dosya tamamlanamadı (rename): " + published.error()};
    // The guards change over here because the work name is gone. Until the manifest is written, a
    // failure removes the published file, so no backup stays without its manifest.
    work_guard.disarm();
    final_guard.arm(final_path);

    LocalBackupManifest m;
    m.warnings = {"SqlPackage " + program->version + " ile SQL Server data-tier export üretildi.",
                  "BACPAC, SQL Server native .bak yedeğinin yerini tutmaz; desteklenmeyen veritabanı özellikleri "
                  "SqlPackage tarafından reddedilebilir."};
    // An encrypted and verified session gets neither of the two TLS warnings.
    if (tls.encrypt && !tls.verify)
      m.warnings.push_back("S3 SQL bağlantısında TLS şifrelemesi etkin ancak sunucu sertifikası doğrulanmıyor.");
    if (!tls.encrypt) m.warnings.push_back("S3 SQL bağlantısında TLS şifrelemesi devre dışı.");
    auto tables = read_mssql_table_stats(manager, handle, db);
    if (!tables) return Fail{std::move(tables).error()};
    m.tables = std::move(*tables);
    fill_server_file_manifest(m, {StrategyKind::S3MssqlBacpac, db, port, started_at, started, final_path, size, *digest},
                              handle, profile);
    if (auto written = write_backup_manifest(m); !written) return Fail{std::move(written).error()};
    // From here the backup counts as complete. A retention error below still fails the run, but
    // the new file stays.
    final_guard.disarm();
    if (auto pruned = apply_backup_retention(options.target_dir, db, options.retention.keep_last); !pruned)
      return Fail{std::move(pruned).error()};
    // The floor of 0.01 s avoids a division by zero. For example, 50,000,000 bytes in 10 s are
    // reported as 5,000,000 per second.
    report_progress(sink, {job.id(), db, "", "BACPAC oluşturuldu ve SHA-256 hesaplandı", 0, 0, size,
                           static_cast<double>(size) / std::max(seconds_since(started), 0.01), 0, i + 1, total});
    manifests.push_back(std::move(m));
  }
  return manifests;
}

}  // namespace dv::backup
