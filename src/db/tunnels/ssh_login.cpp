/*
 * Connects a socket under a deadline, runs the libssh handshake over it, has the server's key
 * judged by a callback and only then sends the user name with a key or a password. The socket and
 * the session are both non-blocking, so each step is a loop that repeats its call after a short
 * poll until it finishes or its deadline passes. connect_ssh and login_ssh form the shared core;
 * open_backup_ssh runs them without a limit, open_ssh_session runs them with one and turns the
 * failures into DbError. Once a session holds the socket, dropping the session pointer on a failed
 * path also closes the connection.
 */
#include "db/tunnels/ssh_login.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "core/text/unicode.h"
#include "db/tunnels/known_hosts.h"
#include "platform/folders/user_file.h"

namespace dv::db::tunnels {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// No limit gives an empty deadline, which passed() treats as one that never comes. The steady
// clock keeps a change of the system time from shortening or stretching the wait.
Deadline deadline_after(SshTimeLimit limit) {
  if (!limit) return std::nullopt;
  return Clock::now() + *limit;
}

bool passed(const Deadline& deadline) { return deadline && Clock::now() >= *deadline; }

// A poll's wait: to the deadline, never more than 100 ms (each wait ends at
// once when the socket is ready, so the cap adds no latency).
int poll_millis(const Deadline& deadline) {
  // Without a deadline the poll still returns every 100 ms; the callers loop, so this only makes
  // them ask again.
  if (!deadline) return 100;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  // With 5000 ms left this gives 100, with 37 left it gives 37. A deadline already behind gives 0,
  // not a negative number, which poll would take as "wait forever".
  return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

// The time-out is kept apart from the text so that connect_ssh can report it as a kind of its own.
struct TcpFailure {
  bool timed_out = false;
  std::string text;
};

// The server's addresses are tried in turn until one accepts.
dv::Expected<int, TcpFailure> connect_tcp(const std::string& host, std::uint16_t port, const Deadline& deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return dv::unexpected(TcpFailure{false, gai_strerror(rc)});
  // Frees the whole address list on every return below; the loop only walks it.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
  std::string last = "adres bulunamadı";
  for (const addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so connect() returns at once and the wait happens in poll, where the deadline
    // can be checked. The descriptor stays that way for libssh.
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for instead of calling connect() again.
    while (err == EINPROGRESS || err == EINTR) {
      if (passed(deadline)) {
        close(fd);
        // The deadline covers all addresses together, so its end gives up the whole attempt and
        // not just this address.
        return dv::unexpected(TcpFailure{true, {}});
      }
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, poll_millis(deadline)) > 0) {
        socklen_t len = sizeof err;
        // Writable only means the attempt is over; SO_ERROR tells how. It overwrites err, which
        // ends the loop: 0 is a connection, ECONNREFUSED for example moves on to the next address.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    // The descriptor now belongs to the caller, who has to close it or hand it to a session.
    if (err == 0) return fd;
    last = std::strerror(err);
    close(fd);
  }
  // Only the last address's reason is reported; earlier ones were overwritten.
  return dv::unexpected(TcpFailure{false, last});
}

// Waits a little for the session's socket; false once the deadline passed.
bool wait_for_session(ssh_session s, const Deadline& deadline) {
  if (passed(deadline)) return false;
  short events = POLLIN;
  // Writability is asked for only while libssh has bytes to send. An idle socket is nearly always
  // writable, so asking every time would make poll return at once and the caller's loop spin.
  if (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) events |= POLLOUT;
  pollfd p{ssh_get_fd(s), events, 0};
  poll(&p, 1, poll_millis(deadline));
  // True means "try the libssh call again", whether the socket became ready or the poll merely ran
  // out.
  return true;
}

// No key file is larger than this.
constexpr std::uint64_t kKeyFileLimit = 1 << 20;

struct KeyFree {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyFree>;

dv::Unexpected<SshLoginError> failure(SshFailure kind, std::string text = {}) {
  return dv::unexpected(SshLoginError{kind, std::move(text)});
}

bool blank(const std::optional<std::string>& s) { return !s || s->empty(); }

// Read here, as every file the user names is: a FIFO in its place would
// hold the login in open().
SshResult<KeyPtr> read_key(const std::string& path, const std::optional<std::string>& passphrase) {
  auto text = dv::folders::read_user_file(path, kKeyFileLimit);
  if (!text) return failure(SshFailure::KeyUnreadable, std::move(text).error());
  ssh_key k = nullptr;
  const int imported =
      ssh_pki_import_privkey_base64(text->c_str(), passphrase ? passphrase->c_str() : nullptr, nullptr, nullptr, &k);
  // Wiped before the result is looked at, so the key's text is cleared from this buffer on failure
  // as well as on success.
  OPENSSL_cleanse(text->data(), text->size());
  KeyPtr key(k);
  if (imported != SSH_OK) return failure(SshFailure::KeyUnreadable, "anahtar çözülemedi (biçimi tanınmadı ya da parolası yanlış)");
  return key;
}

}  // namespace

// libssh never closes a socket it was handed (it forgets it on disconnect),
// so ours is closed here, unless libssh has closed it after a failure.
void SshSessionFree::operator()(ssh_session s) const {
  // Has to be read first: after the disconnect the session no longer knows the descriptor. Closing
  // it comes last, so that libssh can still write its goodbye.
  const socket_t fd = ssh_get_fd(s);
  ssh_disconnect(s);
  ssh_free(s);
  if (fd != SSH_INVALID_SOCKET) ::close(fd);
}

SshResult<SshSessionPtr> connect_ssh(const std::string& host, std::uint16_t port, SshTimeLimit time_limit,
                                     const HostKeyCheck& check, bool no_delay) {
  static std::once_flag init;
  std::call_once(init, [] { ssh_init(); });
  // Connecting, the handshake and the host-key check share one limit.
  const Deadline deadline = deadline_after(time_limit);
  auto fd = connect_tcp(host, port, deadline);
  if (!fd) {
    if (fd.error().timed_out) return failure(SshFailure::TimedOut);
    return failure(SshFailure::Connect, std::move(fd.error().text));
  }
  if (no_delay) {
    const int one = 1;
    setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  SshSessionPtr session(ssh_new());
  if (!session) {
    // No session holds the descriptor yet, so no deleter would close it.
    close(*fd);
    return failure(SshFailure::Connect, "SSH oturumu oluşturulamadı");
  }
  ssh_session s = session.get();
  // The caller alone says where to go: no configuration file may change
  // the host, the user or the algorithms.
  int no = 0;
  // libssh reads this option through a pointer to unsigned int; the address of the 16-bit port
  // would make it read past the variable.
  unsigned port_option = port;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port_option);
  socket_t sock = *fd;
  ssh_options_set(s, SSH_OPTIONS_FD, &sock);  // closed by SshSessionFree
  // Makes ssh_connect and the login calls return an "again" code instead of blocking, which the
  // wait loops depend on.
  ssh_set_blocking(s, 0);
  int rc;
  while ((rc = ssh_connect(s)) == SSH_AGAIN)
    if (!wait_for_session(s, deadline)) return failure(SshFailure::TimedOut);
  if (rc != SSH_OK) return failure(SshFailure::Connect, ssh_get_error(s));

  ssh_key server_key = nullptr;
  if (ssh_get_server_publickey(s, &server_key) != SSH_OK) return failure(SshFailure::Connect, ssh_get_error(s));
  // The key is freed when this function returns, so CHECK may only use it during the call.
  KeyPtr server_key_owner(server_key);
  if (auto known = check(server_key); !known) return failure(SshFailure::HostKey, std::move(known).error());
  return session;
}

SshResult<void> login_ssh(ssh_session s, const dv::profiles::SshConfig& ssh, const std::string& user,
                          SshTimeLimit time_limit) {
  const Deadline deadline = deadline_after(time_limit);
  const bool by_key = ssh.auth_method == dv::profiles::SshAuthMethod::PublicKey;
  // Tested before anything is sent, and it is what makes the later dereferences of key_path and
  // password valid.
  if (by_key ? blank(ssh.key_path) : blank(ssh.password)) return failure(SshFailure::NotConfigured);
  KeyPtr key;
  if (by_key) {
    auto read = read_key(*ssh.key_path, ssh.key_passphrase);
    if (!read) return dv::unexpected(std::move(read).error());
    key = std::move(*read);
  }
  // Set only here, after connect_ssh has had the host key accepted.
  ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
  int rc;
  // libssh picks the RSA signature hash from what the server announced.
  while ((rc = by_key ? ssh_userauth_publickey(s, nullptr, key.get())
                      : ssh_userauth_password(s, nullptr, ssh.password->c_str())) == SSH_AUTH_AGAIN)
    if (!wait_for_session(s, deadline)) return failure(SshFailure::TimedOut);
  if (rc == SSH_AUTH_SUCCESS) return {};
  // A session the server ended before answering is a refusal as well.
  if (rc == SSH_AUTH_ERROR && ssh_is_connected(s)) return failure(SshFailure::RequestFailed, ssh_get_error(s));
  // Also reached when the server accepts the method but demands a further one (SSH_AUTH_PARTIAL),
  // since only a single method is tried.
  return failure(SshFailure::Refused);
}

SshResult<SshSessionPtr> open_backup_ssh(const dv::profiles::SshConfig& ssh, bool no_delay) {
  const std::string host(dv::text::trim_white_space(ssh.host));
  const std::string user(dv::text::trim_white_space(ssh.user));
  const std::uint16_t port = ssh.port;
  // The trimmed host serves both for connecting and for the host-key lookup, so stray spaces in
  // the profile cannot make the two differ.
  auto session = connect_ssh(host, port, std::nullopt,
                             [&host, port](ssh_key key) { return check_backup_host_key(host, port, key); },
                             no_delay);
  if (!session) return dv::unexpected(std::move(session).error());
  auto login = login_ssh(session->get(), ssh, user, std::nullopt);
  if (!login) return dv::unexpected(std::move(login).error());
  return std::move(*session);
}

std::string describe_backup_ssh_failure(const SshLoginError& e, const dv::profiles::SshConfig& ssh,
                                        const BackupSshWords& words) {
  const bool by_key = ssh.auth_method == dv::profiles::SshAuthMethod::PublicKey;
  switch (e.kind) {
    case SshFailure::Connect:
    case SshFailure::TimedOut:
    case SshFailure::HostKey:
      // A time-out carries no text, so it would show the prefix alone; open_backup_ssh sets no
      // limit and does not produce one.
      return std::string(words.connect) + e.text;
    case SshFailure::NotConfigured:
      return by_key ? "SSH özel anahtar yolu yapılandırılmamış." : "SSH parolası yapılandırılmamış.";
    case SshFailure::RequestFailed:
      return std::string(by_key ? words.key_request : words.password_request) + e.text;
    case SshFailure::Refused:
      return std::string(by_key ? words.key_refused : words.password_refused);
    case SshFailure::KeyUnreadable:
      return fmt::format("{}({}): {}", words.key_unreadable, ssh.key_path.value_or(""), e.text);
  }
  return e.text;
}

DbResult<SshSessionPtr> open_ssh_session(const dv::profiles::SshConfig& ssh, const std::string& host,
                                         const std::string& user, std::chrono::milliseconds time_limit,
                                         const std::string& known_hosts_path) {
  const auto connect_failed = [](const std::string& why) {
    return db_fail(DbError::ssh_tunnel("SSH sunucusuna bağlanılamadı: " + why));
  };
  auto session = connect_ssh(
      host, ssh.port, time_limit,
      [&](ssh_key server_key) { return check_known_host(known_hosts_path, host, ssh.port, server_key); }, true);
  if (!session) {
    const auto& e = session.error();
    if (e.kind == SshFailure::TimedOut) return db_fail(DbError::timeout());
    // A refused host key lands here too, with the check's own text after the common prefix.
    return connect_failed(e.text);
  }
  // Authentication has a limit of its own, from the moment the connection stands.
  const bool by_key = ssh.auth_method == dv::profiles::SshAuthMethod::PublicKey;
  auto login = login_ssh(session->get(), ssh, user, time_limit);
  if (login) return std::move(*session);
  const auto& e = login.error();
  switch (e.kind) {
    case SshFailure::TimedOut:
      return db_fail(DbError::timeout());
    case SshFailure::KeyUnreadable:
      // key_path is set here: login_ssh reads the key file only after finding the path non-empty.
      return db_fail(DbError::ssh_tunnel(fmt::format("Anahtar okunamadı ({}): {}", *ssh.key_path, e.text)));
    case SshFailure::RequestFailed:
      return db_fail(DbError::ssh_tunnel("SSH kimlik doğrulaması başarısız: " + e.text));
    case SshFailure::NotConfigured:
      // The tunnel checks the profile before it connects.
      return db_fail(DbError::ssh_tunnel(by_key ? "SSH özel anahtar yolu boş" : "SSH parolası boş"));
    // Of the kinds login_ssh returns, only Refused is left for this branch.
    default:
      return db_fail(
          DbError::authentication(by_key ? "SSH özel anahtarı reddedildi" : "SSH kullanıcı adı/parola reddedildi"));
  }
}

}  // namespace dv::db::tunnels
