// The native backup's SFTP side: a session to the database host opened as
// the backups open SSH (the host key only by their known-hosts rule), the
// few SFTP requests the backup makes, and the guard that removes a server
// copy in the background when the run could not.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/tunnels/ssh_client.h"
#include "profiles/session_config.h"

namespace dv::backup {

// File attributes as the SFTP server reports them.
struct SftpAttributes {
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint64_t> size;
};

class S2SftpConnection {
 public:
  S2SftpConnection(std::shared_ptr<dv::db::tunnels::SshClient> ssh, std::unique_ptr<dv::db::tunnels::SshSftp> sftp);
  // Without close(): the sessions go without a goodbye.
  ~S2SftpConnection();
  S2SftpConnection(S2SftpConnection&&) = default;

  // An open remote file. Closed or not, its last share frees libssh's record
  // of it (a read given up on may still hold it on the owner thread).
  struct FileBox {
    sftp_file file = nullptr;
    // Touched on the owner thread only: the read requests sent and not yet
    // answered (oldest first), the next byte a read hands over, and the end
    // of the last request sent.
    struct Request {
      std::uint32_t id;
      std::uint32_t len;
    };
    std::deque<Request> in_flight;
    std::uint64_t position = 0;
    std::uint64_t requested = 0;
    ~FileBox();
  };
  using File = std::shared_ptr<FileBox>;

  // Errors are the SFTP client's texts.
  dv::Expected<SftpAttributes> stat(const std::string& path);
  dv::Expected<File> open(const std::string& path, int access, mode_t mode);
  struct ReadFailure {
    bool cancelled = false;
    std::string text;
  };
  // Reads up to LEN bytes at the file's position; empty at the end. The
  // bytes stay valid until the next read. Requests run up to kReadAhead
  // bytes ahead of the reads, so the server keeps sending while the caller
  // writes, but never past EXPECTED (the size the caller was told): past it
  // only the block asked for is requested, so a file that has grown since
  // shows its new bytes. While it waits, CANCELLED is asked every 100 ms:
  // once it says so, the read is abandoned and the session ends.
  static constexpr std::size_t kReadAhead = 2 << 20;
  dv::Expected<std::string_view, ReadFailure> read(const File& file, std::size_t len, std::uint64_t expected,
                                                   const std::function<bool()>& cancelled);
  dv::Expected<void> write(const File& file, const std::string& bytes);
  dv::Expected<void> close(const File& file);
  dv::Expected<void> remove(const std::string& path);
  // SFTP first, then the SSH session; failures are not reported.
  void close();

 private:
  std::shared_ptr<dv::db::tunnels::SshClient> ssh_;
  std::unique_ptr<dv::db::tunnels::SshSftp> sftp_;
  std::shared_ptr<std::string> read_buffer_ = std::make_shared<std::string>();
};

inline constexpr std::string_view kSftpNeedsSshProfile =
    "SFTP aktarımı için bu oturumda SSH profili yapılandırılmalıdır.";

dv::Expected<S2SftpConnection> open_s2_sftp_session(const dv::profiles::SshConfig& ssh);

// Copies of the profile's SSH settings and the server's file: armed, its
// release removes that file over a new connection in the background.
class SftpCleanupGuard {
 public:
  SftpCleanupGuard(dv::profiles::SshConfig ssh, std::string remote_path)
      : ssh_(std::move(ssh)), remote_path_(std::move(remote_path)) {}
  ~SftpCleanupGuard();
  SftpCleanupGuard(const SftpCleanupGuard&) = delete;
  SftpCleanupGuard& operator=(const SftpCleanupGuard&) = delete;
  void disarm() { armed_ = false; }

 private:
  dv::profiles::SshConfig ssh_;
  std::string remote_path_;
  bool armed_ = true;
};

// The background removal; reports to standard error only.
void cleanup_failed_s2_sftp_copy(const dv::profiles::SshConfig& ssh, const std::string& remote_path);

}  // namespace dv::backup
