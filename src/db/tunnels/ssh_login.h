// Opening an SSH session in three steps: connect and shake hands, check the
// server's host key with the caller's rule, log in with the one method the
// profile names. Each caller words the failures itself: the tunnel as a
// DbError (open_ssh_session), a backup in its own sentences.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "core/expected.h"
#include "db/error.h"
#include "profiles/session_config.h"

namespace dv::db::tunnels {

struct SshSessionFree {
  void operator()(ssh_session s) const;
};
using SshSessionPtr = std::unique_ptr<ssh_session_struct, SshSessionFree>;

enum class SshFailure {
  Connect,        // resolution, TCP or the handshake; text: the client's description
  TimedOut,       // the time limit passed (only with one); text empty
  HostKey,        // the host-key check refused the server; text: the check's
  NotConfigured,  // the chosen method's password or key path is missing or empty; text empty
  RequestFailed,  // the login request could not be carried out; text: the client's description
  Refused,        // the server refused, or ended the session before it answered; text empty
  KeyUnreadable,  // the key file cannot be opened, read or decoded; text: why
};

struct SshLoginError {
  SshFailure kind;
  std::string text;
};

template <class T>
using SshResult = dv::Expected<T, SshLoginError>;

// Nothing when the server's key is accepted, else why it is refused.
using HostKeyCheck = std::function<dv::Expected<void>(ssh_key server_key)>;

// Without a time limit each step waits as long as the system does.
using SshTimeLimit = std::optional<std::chrono::milliseconds>;

// Connects to host:port (the addresses in turn), shakes hands and puts the
// server's key to CHECK; nothing is sent that identifies the user. The
// session comes back non-blocking, for the one thread that serves it.
// NO_DELAY sends each packet at once (TCP_NODELAY), for the small round
// trips a tunnel carries; a bulk stream does without.
SshResult<SshSessionPtr> connect_ssh(const std::string& host, std::uint16_t port, SshTimeLimit time_limit,
                                     const HostKeyCheck& check, bool no_delay = false);

// Logs USER in once with the method SSH names (a key for PublicKey, else
// the password): no other method, no retry. An RSA key signs with the
// strongest hash the server announced (server-sig-algs), else as "ssh-rsa".
SshResult<void> login_ssh(ssh_session session, const dv::profiles::SshConfig& ssh, const std::string& user,
                          SshTimeLimit time_limit);

// A backup's session: the SSH block's host and user trimmed, no time limit,
// the host key by the backups' known-hosts rule, one login. Each backup
// words the failures itself. NO_DELAY as for connect_ssh: for request and
// answer traffic such as SFTP's.
SshResult<SshSessionPtr> open_backup_ssh(const dv::profiles::SshConfig& ssh, bool no_delay = false);

// How a backup words the failures of open_backup_ssh: each prefix is
// followed by the client's text.
struct BackupSshWords {
  std::string_view connect;           // connection, handshake or host key
  std::string_view password_request;  // the password login could not be carried out
  std::string_view key_request;       // the key login could not be carried out
  std::string_view password_refused;
  std::string_view key_refused;
  std::string_view key_unreadable;  // followed by "({key path}): {why}"
};
std::string describe_backup_ssh_failure(const SshLoginError& e, const dv::profiles::SshConfig& ssh,
                                        const BackupSshWords& words);

// The tunnel's session: both steps with the known-hosts file at
// KNOWN_HOSTS_PATH, failures worded for the tunnel. host and user are the
// SSH block's, already trimmed.
DbResult<SshSessionPtr> open_ssh_session(const dv::profiles::SshConfig& ssh, const std::string& host,
                                         const std::string& user, std::chrono::milliseconds time_limit,
                                         const std::string& known_hosts_path);

}  // namespace dv::db::tunnels
