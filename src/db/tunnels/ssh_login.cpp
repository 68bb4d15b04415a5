#include "db/tunnels/ssh_login.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "db/tunnels/known_hosts.h"
#include "platform/folders/user_file.h"

namespace dv::db::tunnels {

namespace {

using Clock = std::chrono::steady_clock;

struct TcpFailure {
  bool timed_out = false;
  std::string text;
};

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

// The server's addresses are tried in turn until one accepts.
dv::Expected<int, TcpFailure> connect_tcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return dv::unexpected(TcpFailure{false, gai_strerror(rc)});
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
  std::string last = "adres bulunamadı";
  for (const addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = std::strerror(errno);
      continue;
    }
    int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    while (err == EINPROGRESS || err == EINTR) {
      if (Clock::now() >= deadline) {
        close(fd);
        return dv::unexpected(TcpFailure{true, {}});
      }
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, millis_until(deadline)) > 0) {
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err == 0) return fd;
    last = std::strerror(err);
    close(fd);
  }
  return dv::unexpected(TcpFailure{false, last});
}

// Waits a little for the session's socket; false once the deadline passed.
bool wait_for_session(ssh_session s, Clock::time_point deadline) {
  if (Clock::now() >= deadline) return false;
  short events = POLLIN;
  if (ssh_get_poll_flags(s) & SSH_WRITE_PENDING) events |= POLLOUT;
  pollfd p{ssh_get_fd(s), events, 0};
  poll(&p, 1, millis_until(deadline));
  return true;
}

// No key file is larger than this.
constexpr std::uint64_t kKeyFileLimit = 1 << 20;

struct KeyFree {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};

}  // namespace

// libssh never closes a socket it was handed (it forgets it on disconnect),
// so ours is closed here, unless libssh has closed it after a failure.
void SshSessionFree::operator()(ssh_session s) const {
  const socket_t fd = ssh_get_fd(s);
  ssh_disconnect(s);
  ssh_free(s);
  if (fd != SSH_INVALID_SOCKET) ::close(fd);
}

DbResult<SshSessionPtr> open_ssh_session(const dv::profiles::SshConfig& ssh, const std::string& host,
                                         const std::string& user, std::chrono::milliseconds time_limit,
                                         const std::string& known_hosts_path) {
  static std::once_flag init;
  std::call_once(init, [] { ssh_init(); });
  const auto connect_failed = [](std::string why) {
    return db_fail(DbError::ssh_tunnel("SSH sunucusuna bağlanılamadı: " + why));
  };

  // Connecting, the handshake and the host-key check share one limit.
  auto deadline = Clock::now() + time_limit;
  auto fd = connect_tcp(host, ssh.port, deadline);
  if (!fd) {
    if (fd.error().timed_out) return db_fail(DbError::timeout());
    return connect_failed(fd.error().text);
  }
  SshSessionPtr session(ssh_new());
  if (!session) {
    close(*fd);
    return connect_failed("SSH oturumu oluşturulamadı");
  }
  ssh_session s = session.get();
  // The profile alone says where to go and as whom: no configuration file
  // may change the host, the user or the known-hosts file.
  int no = 0;
  unsigned port = ssh.port;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known_hosts_path.c_str());
  socket_t sock = *fd;
  ssh_options_set(s, SSH_OPTIONS_FD, &sock);  // closed by SshSessionFree
  ssh_set_blocking(s, 0);
  int rc;
  while ((rc = ssh_connect(s)) == SSH_AGAIN)
    if (!wait_for_session(s, deadline)) return db_fail(DbError::timeout());
  if (rc != SSH_OK) return connect_failed(ssh_get_error(s));

  ssh_key server_key = nullptr;
  if (ssh_get_server_publickey(s, &server_key) != SSH_OK) return connect_failed(ssh_get_error(s));
  std::unique_ptr<ssh_key_struct, KeyFree> server_key_owner(server_key);
  if (auto known = check_known_host(known_hosts_path, host, ssh.port, server_key); !known)
    return connect_failed(known.error());

  // Authentication has a limit of its own, from the moment the connection stands.
  deadline = Clock::now() + time_limit;
  std::unique_ptr<ssh_key_struct, KeyFree> key;
  const bool by_key = ssh.auth_method == dv::profiles::SshAuthMethod::PublicKey;
  if (by_key) {
    const std::string& path = *ssh.key_path;
    const auto unreadable = [&](const std::string& why) {
      return db_fail(DbError::ssh_tunnel(fmt::format("Anahtar okunamadı ({}): {}", path, why)));
    };
    // Read here, as every file the user names is: a FIFO in its place
    // would hold the connect in open().
    auto text = dv::folders::read_user_file(path, kKeyFileLimit);
    if (!text) return unreadable(text.error());
    ssh_key k = nullptr;
    const int imported = ssh_pki_import_privkey_base64(
        text->c_str(), ssh.key_passphrase ? ssh.key_passphrase->c_str() : nullptr, nullptr, nullptr, &k);
    OPENSSL_cleanse(text->data(), text->size());
    if (imported != SSH_OK) {
      ssh_key_free(k);
      return unreadable("anahtar çözülemedi (biçimi tanınmadı ya da parolası yanlış)");
    }
    key.reset(k);
  }
  // The RSA signature hash follows what the server announced (server-sig-algs).
  while ((rc = by_key ? ssh_userauth_publickey(s, nullptr, key.get())
                      : ssh_userauth_password(s, nullptr, ssh.password->c_str())) == SSH_AUTH_AGAIN)
    if (!wait_for_session(s, deadline)) return db_fail(DbError::timeout());
  if (rc == SSH_AUTH_SUCCESS) return session;
  if (rc == SSH_AUTH_ERROR)
    return db_fail(DbError::ssh_tunnel(std::string("SSH kimlik doğrulaması başarısız: ") + ssh_get_error(s)));
  return db_fail(DbError::authentication(by_key ? "SSH özel anahtarı reddedildi" : "SSH kullanıcı adı/parola reddedildi"));
}

}  // namespace dv::db::tunnels
