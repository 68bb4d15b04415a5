/*
 * Dumps databases one after another over a single SSH connection. For each, a generated shell
 * script runs the dump tool remotely and pipes it through gzip, with the password sent over
 * standard input so that it never appears on a command line. The compressed stream goes into a
 * private part file, which is hashed and published under its final name only after the remote
 * script reports success. Waits on the channel are bounded so cancellation can be noticed between
 * them, and the first error ends the run, leaving databases already published in place.
 */
#include "backup/ssh_dump.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "backup/backup_paths.h"
#include "backup/backup_ssh.h"
#include "backup/digest.h"
#include "backup/local_time.h"
#include "backup/manifest.h"
#include "core/text/utf8.h"
#include "platform/folders/user_folders.h"
#include "sql_text/placing.h"

namespace dv::backup {

namespace tunnels = dv::db::tunnels;
using tunnels::SshExec;
using tunnels::SshExecFailure;

namespace {

constexpr std::string_view kCancelled = "İptal edildi.";
// The remote command's own status when the password could not be put into
// its option file (mktemp or the copy from standard input failed).
constexpr int kHandOverFailed = 125;

std::string os_text(int err) { return dv::folders::system_error_text(err); }

// The part file of one database: removed on every way out but publishing.
class PartFile {
 public:
  explicit PartFile(std::string path) : path_(std::move(path)) {}
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (armed_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Armed only when the open succeeds, so a failed open never leads to deleting a file this object
  // did not open. Leftover content at the path is truncated.
  bool create() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    armed_ = fd_ >= 0;
    return armed_;
  }
  // Retries interrupted writes; false with errno set.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so EIO is supplied for the caller's message.
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool close() {
    // The descriptor is forgotten before closing, so the destructor cannot close the same number
    // again after something else has reused it. An interrupted close counts as done, since Linux
    // has released the descriptor by then.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
  }
  void published() { armed_ = false; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool armed_ = false;
};

// The last non-empty line of a command's error output.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // Trailing breaks are already gone, so "warning\nfatal\n" yields "fatal".
  const auto nl = text.find_last_of('\n');
  if (nl != std::string_view::npos) text.remove_prefix(nl + 1);
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // The remote side cuts its error output by bytes, so the text may begin in the middle of a
  // character.
  return dv::text::to_valid_utf8(text);
}

// A value between single quotes for the remote shell.
std::string shell_quote(std::string_view value) {
  std::string out = "'";
  dv::sql_text::append_single_quoted_inside(out, value);
  out += '\'';
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto d = std::chrono::steady_clock::now() - start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<double>(secs.count()) +
         static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs).count()) / 1e9;
}

}  // namespace

// The quotes keep a '#' or outer spaces inside the value. Each character is escaped once, in a
// single pass: a"b\c is written as password="a\"b\\c".
std::string client_option_file(const std::string& password) {
  std::string out = "[client]\npassword=\"";
  for (char c : password) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += "\"\n";
  return out;
}

std::string remote_dump_command(const std::string& tool, const dv::profiles::SessionConfig& profile,
                                std::uint16_t port, const std::string& database, bool with_password) {
  // POSIX sh without pipefail: the tool's status comes out through fd 3 of
  // the command substitution, gzip's as its own status. The option file is
  // private from its creation, and gone before its error output is shown.
  std::string s = "umask 077\n";
  s += "e=$(mktemp -t dravolin-dump.XXXXXXXXXX) || exit " + std::to_string(kHandOverFailed) + "\n";
  if (with_password) {
    // The cleanup trap is not set yet, so a failure here has to remove the error file itself.
    s += "f=$(mktemp -t dravolin-dump.XXXXXXXXXX) || { rm -f \"$e\"; exit " + std::to_string(kHandOverFailed) +
         "; }\n";
    s += "trap 'rm -f \"$f\" \"$e\"' EXIT\n";
  } else {
    s += "trap 'rm -f \"$e\"' EXIT\n";
  }
  // Turning a signal into an exit makes the EXIT trap run, so a dropped connection that signals
  // the shell does not leave the password file behind.
  s += "trap 'exit 129' HUP INT TERM PIPE\n";
  if (with_password)
    s += "cat > \"$f\" 2>\"$e\" || { rm -f \"$f\"; cat \"$e\" >&2; exit " + std::to_string(kHandOverFailed) +
         "; }\n";
  std::string line = tool;
  // The MySQL tools accept this option only as the first one, so nothing may be put before it.
  if (with_password) line += " --defaults-extra-file=\"$f\"";
  line += " --single-transaction --routines --triggers --events --default-character-set=utf8mb4";
  line += " -h " + shell_quote(profile.host) + " -P " + std::to_string(port) + " -u " + shell_quote(profile.user);
  line += " " + shell_quote(database);
  // Fd 4 is the script's real output, where gzip writes; fd 3 is the captured output, which
  // receives only the tool's status. With the tool ending in 2 and gzip in 0, s is 2 and g is 0,
  // whereas the plain pipeline status would report success for a broken dump.
  s += "{ s=$( { { " + line + " 2>\"$e\"; echo $? >&3; } | gzip >&4; } 3>&1 ); g=$?; } 4>&1\n";
  if (with_password) s += "rm -f \"$f\"\n";
  s += "tail -c 4096 \"$e\" >&2\n";
  // An empty s means the tool's status never arrived, and counts as failure 1. Gzip's status
  // decides only when the tool succeeded.
  s += "[ \"${s:-1}\" = 0 ] || exit \"${s:-1}\"\n";
  s += "exit \"$g\"\n";
  return s;
}

dv::Expected<std::vector<LocalBackupManifest>> run_m2_ssh_dump(const BackupProgressSink& sink,
                                                               const dv::jobs::JobRegistration& job,
                                                               const dv::db::ConnectionHandle& handle,
                                                               const LocalBackupOptions& options,
                                                               const dv::profiles::SessionConfig& profile) {
  using Fail = dv::Unexpected<std::string>;
  std::vector<LocalBackupManifest> manifests;
  if (!profile.ssh) return Fail{"SSH yapılandırması bulunamadı"};
  // A name the tool would read as an option never reaches its command line.
  for (const auto& db : options.databases)
    if (!db.empty() && db.front() == '-')
      return Fail{"Adı \"-\" ile başlayan veritabanı SSH dump ile yedeklenemez: " + db};
  const std::uint16_t port = profile.port.value_or(3306);
  const std::uint64_t total = options.databases.size();
  auto connected = connect_backup_ssh(*profile.ssh);
  if (!connected) return Fail{"SSH bağlantısı kurulamadı: " + connected.error()};
  std::shared_ptr<tunnels::SshClient> client = std::move(*connected);
  const auto tool = find_remote_dump_tool(*client);
  if (!tool) return Fail{"Sunucuda dump aracı (mariadb-dump / mysqldump) bulunamadı"};
  const std::string server_version = handle.server_version.value_or("");
  // Every cancelled return goes through here, so the connection is closed on the way out and a
  // part file already created is removed by its destructor.
  auto cancelled = [&]() -> Fail {
    client->disconnect();
    return Fail{std::string(kCancelled)};
  };

  for (std::size_t i = 0; i < options.databases.size(); ++i) {
    const std::string& db = options.databases[i];
    if (job.cancelled()) return cancelled();
    const LocalTime started_at = local_time_now();
    const auto started = std::chrono::steady_clock::now();
    auto path = expand_backup_path_template(options.target_dir, db, options.path_template, "sql.gz", started_at);
    if (!path) return Fail{std::move(path).error()};
    PartFile part(part_path_for(*path));
    LocalBackupProgress progress{job.id(), db, "", "SSH dump başlatılıyor", 0, 0, 0, 0, 0, i, total};
    report_progress(sink, progress);

    const bool with_password = profile.password.has_value();
    auto exec = client->exec(remote_dump_command(*tool, profile, port, db, with_password));
    // A false result means the wait ran out with no answer yet, which gives the loop its chance to
    // see a cancellation. The later wait loops follow the same pattern.
    for (;;) {
      auto up = exec->started(SshExec::kLongestWait);
      if (!up) {
        const auto& e = up.error();
        return Fail{(e.kind == SshExecFailure::Kind::Open ? "SSH kanal açılamadı: " : "SSH exec başlatılamadı: ") +
                    e.text};
      }
      if (*up) break;
      if (job.cancelled()) return cancelled();
    }
    // The remote cat reads to the end of its input, so the option file must be all that is sent.
    exec->send_input(with_password ? client_option_file(*profile.password) : std::string(), true);
    for (;;) {
      auto written = exec->input_written(SshExec::kLongestWait);
      if (!written) return Fail{"Parola sunucuya aktarılamadı: " + written.error().text};
      if (*written) break;
      if (job.cancelled()) return cancelled();
    }
    // Created only after the input was handed over, so earlier failures leave no local file.
    if (!part.create()) return Fail{"Geçici dosya oluşturulamadı: " + os_text(errno)};

    std::uint64_t bytes = 0;
    const auto streaming = std::chrono::steady_clock::now();
    for (;;) {
      if (job.cancelled()) return cancelled();
      auto out = exec->read_output(SshExec::kLongestWait);
      if (!out) return Fail{"SSH okuma hatası: " + out.error().text};
      if (!out->bytes.empty()) {
        if (!part.write(out->bytes)) return Fail{"Dosya yazma hatası: " + os_text(errno)};
        bytes += out->bytes.size();
        progress.step = "SSH stream";
        progress.bytes_done = bytes;
        // The floor of 0.01 s avoids dividing by almost nothing: 1000 bytes after 0.001 s show as
        // 100000 per second, not 1000000. The bytes counted are compressed ones.
        progress.bytes_per_sec = static_cast<double>(bytes) / std::max(seconds_since(streaming), 0.01);
        report_progress(sink, progress);
      }
      // Tested after the bytes are stored, because the last piece may arrive together with the end
      // mark.
      if (out->ended) break;
    }
    // The end of the stream does not prove a complete dump, as a failing tool ends it too. Only
    // the exit status tells them apart.
    std::optional<SshExec::Exit> exit;
    while (!exit) {
      if (job.cancelled()) return cancelled();
      auto end = exec->finished(SshExec::kLongestWait);
      if (!end) return Fail{"SSH okuma hatası: " + end.error().text};
      exit = std::move(*end);
    }
    // A command killed by a signal has no status, and an empty optional also differs from 0, so it
    // is treated as a failure.
    if (exit->status != 0) {
      const std::string why = last_line(exec->error_tail());
      if (exit->status == kHandOverFailed) return Fail{"Parola sunucuya aktarılamadı: " + why};
      const std::string code = exit->status ? std::to_string(*exit->status)
                               : !exit->signal.empty() ? "SIG" + exit->signal
                                                       : std::string("bilinmiyor");
      return Fail{"Sunucudaki dump aracı başarısız oldu (çıkış kodu " + code + "): " + why};
    }
    exec.reset();
    // Closed before hashing, so a write error reported only at close stops the run before the file
    // is published.
    if (!part.close()) return Fail{"Dosya yazma hatası: " + os_text(errno)};
    auto digest = sha256_file(part.path());
    if (!digest) return Fail{std::move(digest).error()};
    auto published = publish_backup_file(part.path(), *path);
    if (!published) return Fail{"Dosya tamamlanamadı (rename): " + published.error()};
    // From here on the backup stays on disk, even if writing its record below fails and the run
    // returns an error.
    part.published();

    LocalBackupManifest m;
    m.strategy = StrategyKind::M2SshDump;
    m.database = db;
    m.server_engine = m.server_version = server_version;
    m.server_host = profile.host;
    m.server_port = port;
    m.started_at = rfc3339(started_at);
    m.finished_at = rfc3339(local_time_now());
    m.duration_secs = seconds_since(started);
    m.file_path = dv::text::to_valid_utf8(*path);
    m.file_size_bytes = bytes;
    m.sha256 = std::move(*digest);
    m.compression = BackupCompression::Gzip;
    m.tables = {{db, 0, true, {}}};
    m.warnings = {"M2: SSH dump aracı `" + *tool + "` kullanıldı."};
    if (auto recorded = record_backup(m, options); !recorded) return Fail{std::move(recorded).error()};
    manifests.push_back(std::move(m));
  }
  client->disconnect();
  return manifests;
}

}  // namespace dv::backup
