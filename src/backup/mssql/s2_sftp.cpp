#include "backup/mssql/s2_sftp.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/runtime.h"

namespace dv::backup {

namespace tunnels = dv::db::tunnels;
using tunnels::SshSftpFailure;

namespace {

// The SFTP client's own wording of a failed request.
std::string sftp_error_text(sftp_session s) {
  switch (sftp_get_error(s)) {
    case SSH_FX_EOF:
      return "End of file";
    case SSH_FX_NO_SUCH_FILE:
      return "No such file";
    case SSH_FX_PERMISSION_DENIED:
      return "Permission denied";
    case SSH_FX_FAILURE:
      return "Failure";
    case SSH_FX_BAD_MESSAGE:
      return "Bad message";
    case SSH_FX_OP_UNSUPPORTED:
      return "Operation unsupported";
    case SSH_FX_FILE_ALREADY_EXISTS:
      return "File already exists";
    case SSH_FX_NO_SUCH_PATH:
      return "No such path";
    default:
      return ssh_get_error(s->session);
  }
}

template <class T>
struct Answer {
  std::optional<T> value;
  std::string error;
};

// One request on the owner thread: JOB gives a value or fills the error.
template <class T, class Job>
dv::Expected<T> request(tunnels::SshSftp& sftp, Job job) {
  auto ran = sftp.call<Answer<T>>([job = std::move(job)](sftp_session s) {
    Answer<T> a;
    if (!job(s, a)) a.error = sftp_error_text(s);
    return a;
  });
  if (!ran) return dv::unexpected(ran.error().text);
  if (!ran->value) return dv::unexpected(ran->error);
  return std::move(*ran->value);
}

constexpr tunnels::BackupSshWords kSftpWords{"SFTP için SSH bağlantısı kurulamadı: ",
                                             "SFTP SSH parola doğrulaması başarısız: ",
                                             "SFTP SSH anahtar doğrulaması başarısız: ",
                                             "SFTP SSH kullanıcı adı/parolası reddedildi.",
                                             "SSH özel anahtarı reddedildi.",
                                             "SSH özel anahtarı okunamadı "};

std::string start_failure_text(const SshSftpFailure& e) {
  switch (e.kind) {
    case SshSftpFailure::Kind::Channel:
      return "SFTP SSH kanalı açılamadı: " + e.text;
    case SshSftpFailure::Kind::Subsystem:
      return "SSH sunucusu SFTP alt sistemini açamadı: " + e.text;
    default:
      return "SFTP oturumu başlatılamadı: " + e.text;
  }
}

// Read requests go out this many bytes each: the size every SFTP server
// answers whole.
constexpr std::size_t kReadRequest = 32 << 10;

}  // namespace

S2SftpConnection::FileBox::~FileBox() {
  // What sftp_close frees, without a message to a session that may be gone.
  if (!file) return;
  ssh_string_free(file->handle);
  std::free(file->name);
  std::free(file);
}

S2SftpConnection::S2SftpConnection(std::shared_ptr<tunnels::SshClient> ssh, std::unique_ptr<tunnels::SshSftp> sftp)
    : ssh_(std::move(ssh)), sftp_(std::move(sftp)) {}

S2SftpConnection::~S2SftpConnection() = default;

dv::Expected<SftpAttributes> S2SftpConnection::stat(const std::string& path) {
  return request<SftpAttributes>(*sftp_, [path](sftp_session s, Answer<SftpAttributes>& a) {
    sftp_attributes attrs = sftp_stat(s, path.c_str());
    if (!attrs) return false;
    SftpAttributes out;
    if (attrs->flags & SSH_FILEXFER_ATTR_PERMISSIONS) out.permissions = attrs->permissions;
    if (attrs->flags & SSH_FILEXFER_ATTR_SIZE) out.size = attrs->size;
    sftp_attributes_free(attrs);
    a.value = out;
    return true;
  });
}

dv::Expected<S2SftpConnection::File> S2SftpConnection::open(const std::string& path, int access, mode_t mode) {
  return request<File>(*sftp_, [path, access, mode](sftp_session s, Answer<File>& a) {
    sftp_file f = sftp_open(s, path.c_str(), access, mode);
    if (!f) return false;
    a.value = std::make_shared<FileBox>();
    (*a.value)->file = f;
    return true;
  });
}

dv::Expected<std::string_view, S2SftpConnection::ReadFailure> S2SftpConnection::read(
    const File& file, std::size_t len, std::uint64_t expected, const std::function<bool()>& cancelled) {
  struct Got {
    std::size_t bytes = 0;
    std::string error;
  };
  auto buffer = read_buffer_;
  auto ran = sftp_->call<Got>(
      [file, buffer, len, expected](sftp_session s) {
        Got got;
        FileBox& box = *file;
        if (!box.file) {
          got.error = "Dosya kapalı";
          return got;
        }
        // Each request names its own offset, so the file's position is set
        // before it is sent and again before its answer is taken (which
        // also clears an end of file seen on another).
        const auto send_until = [&](std::uint64_t until) {
          while (box.requested < until) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadRequest, until - box.requested));
            sftp_seek64(box.file, box.requested);
            const int id = sftp_async_read_begin(box.file, n);
            if (id < 0) return false;
            box.in_flight.push_back({static_cast<std::uint32_t>(id), n});
            box.requested += n;
          }
          return true;
        };
        const auto ahead = [&] { return std::min(expected, box.position + kReadAhead); };
        // Room for one request past LEN: there the answers dropped are taken.
        const std::size_t room = std::max(len, kReadRequest);
        buffer->resize(room + kReadRequest);
        char* const dropped = buffer->data() + room;
        if (!send_until(std::max(ahead(), box.position + len)) && box.in_flight.empty()) {
          got.error = sftp_error_text(s);
          return got;
        }
        // Answers come in the order asked. A short one (the end, or a server
        // that sends less) leaves the later ones off by its shortfall: they
        // are taken and dropped, and the next read asks again from there.
        std::uint64_t at = box.position;
        bool ended = false;
        while (!box.in_flight.empty() && !ended) {
          const auto r = box.in_flight.front();
          // A request the block has no room for waits for the next read.
          if (got.bytes + r.len > len && got.bytes > 0) break;
          box.in_flight.pop_front();
          sftp_seek64(box.file, at);
          const int n = sftp_async_read(box.file, buffer->data() + got.bytes, r.len, r.id);
          if (n < 0) {
            got.error = sftp_error_text(s);
            break;
          }
          got.bytes += static_cast<std::size_t>(n);
          at += static_cast<std::uint64_t>(n);
          ended = static_cast<std::uint32_t>(n) < r.len;
        }
        if (ended || !got.error.empty()) {
          for (const auto& r : box.in_flight) {
            sftp_seek64(box.file, at);
            (void)sftp_async_read(box.file, dropped, r.len, r.id);
          }
          box.in_flight.clear();
          box.requested = at;
        }
        box.position = at;
        if (got.error.empty()) (void)send_until(ahead());
        return got;
      },
      cancelled);
  if (!ran) return dv::unexpected(ReadFailure{ran.error().kind == SshSftpFailure::Kind::Cancelled, ran.error().text});
  if (!ran->error.empty()) return dv::unexpected(ReadFailure{false, ran->error});
  return std::string_view(buffer->data(), ran->bytes);
}

dv::Expected<void> S2SftpConnection::write(const File& file, const std::string& bytes) {
  auto wrote = request<bool>(*sftp_, [file, bytes](sftp_session, Answer<bool>& a) {
    // In pieces a server takes whatever its packet limit.
    for (std::size_t off = 0; off < bytes.size();) {
      const std::size_t n = std::min<std::size_t>(kReadRequest, bytes.size() - off);
      const ssize_t w = sftp_write(file->file, bytes.data() + off, n);
      if (w <= 0) return false;
      off += static_cast<std::size_t>(w);
    }
    a.value = true;
    return true;
  });
  if (!wrote) return dv::unexpected(std::move(wrote).error());
  return {};
}

dv::Expected<void> S2SftpConnection::close(const File& file) {
  auto closed = request<bool>(*sftp_, [file](sftp_session s, Answer<bool>& a) {
    sftp_file f = std::exchange(file->file, nullptr);
    if (!f) {
      a.value = true;
      return true;
    }
    if (sftp_close(f) != SSH_NO_ERROR) {
      a.error = sftp_error_text(s);
      return true;
    }
    a.value = true;
    return true;
  });
  if (!closed) return dv::unexpected(std::move(closed).error());
  return {};
}

dv::Expected<void> S2SftpConnection::remove(const std::string& path) {
  auto removed = request<bool>(*sftp_, [path](sftp_session s, Answer<bool>& a) {
    if (sftp_unlink(s, path.c_str()) != SSH_NO_ERROR) return false;
    a.value = true;
    return true;
  });
  if (!removed) return dv::unexpected(std::move(removed).error());
  return {};
}

void S2SftpConnection::close() {
  sftp_.reset();
  if (ssh_) ssh_->disconnect();
  ssh_.reset();
}

dv::Expected<S2SftpConnection> open_s2_sftp_session(const dv::profiles::SshConfig& ssh) {
  // Each read block is a burst of small requests: sent at once, not held for an acknowledgement.
  auto session = tunnels::open_backup_ssh(ssh, true);
  if (!session) return dv::unexpected(tunnels::describe_backup_ssh_failure(session.error(), ssh, kSftpWords));
  auto client = std::make_shared<tunnels::SshClient>(std::move(*session), tunnels::backup_keepalive());
  auto sftp = client->sftp();
  if (!sftp) return dv::unexpected(start_failure_text(sftp.error()));
  return S2SftpConnection(std::move(client), std::move(*sftp));
}

SftpCleanupGuard::~SftpCleanupGuard() {
  if (!armed_) return;
  // The task owns its copies: nothing of the run is needed once it starts.
  dv::Runtime::global().spawn([ssh = ssh_, path = remote_path_] { cleanup_failed_s2_sftp_copy(ssh, path); });
}

void cleanup_failed_s2_sftp_copy(const dv::profiles::SshConfig& ssh, const std::string& remote_path) {
  auto conn = open_s2_sftp_session(ssh);
  if (!conn) {
    std::fputs(fmt::format("Başarısız MSSQL yedeğinin SFTP kopyasına ulaşılamadı ({}): {}\n", remote_path, conn.error())
                   .c_str(),
               stderr);
    return;
  }
  if (auto removed = conn->remove(remote_path); !removed)
    std::fputs(fmt::format("Başarısız MSSQL yedeğinin SFTP kopyası temizlenemedi ({}): {}\n", remote_path,
                           removed.error())
                   .c_str(),
               stderr);
  // libssh reports nothing of the goodbye, so neither of the closing lines can come.
  conn->close();
}

}  // namespace dv::backup
