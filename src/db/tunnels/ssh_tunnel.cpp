#include "db/tunnels/ssh_tunnel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/text/unicode.h"
#include "db/tunnels/accept_loop.h"
#include "db/tunnels/ssh_client.h"

namespace dv::db::tunnels {

namespace {

dv::Unexpected<DbError> refuse(const char* text) { return db_fail(DbError::ssh_tunnel(text)); }

bool blank(const std::optional<std::string>& s) { return !s || s->empty(); }

// The SSH session behind a tunnel's listener, owned by the tunnel (its stop
// ends it) and shared with the relays on it. When it has ended (the server
// or the link dropped it, the keep-alive gave up) revive logs in again as
// the first time did; relays already running stay on the session they had.
class SshRoad {
 public:
  SshRoad(dv::profiles::SshConfig ssh, std::string host, std::string user, std::chrono::seconds time_limit,
          std::string known_hosts, SshKeepAlive keepalive, std::shared_ptr<SshClient> first)
      : ssh_(std::move(ssh)),
        host_(std::move(host)),
        user_(std::move(user)),
        time_limit_(time_limit),
        known_hosts_(std::move(known_hosts)),
        keepalive_(keepalive),
        client_(std::move(first)) {}

  std::shared_ptr<SshClient> current() {
    std::lock_guard g(mutex_);
    return client_;
  }

  // Callers that waited for another's login take its outcome rather than
  // log in again, so a server that is down costs one time limit, not one
  // per waiting call.
  DbResult<void> revive() {
    if (auto standing = stands()) return *standing;  // the usual case: no wait for a login
    const std::uint64_t seen = attempts_.load();
    std::lock_guard one(opening_);
    if (auto standing = stands()) return *standing;
    if (attempts_.load() != seen && last_failure_) return db_fail(*last_failure_);
    auto opened = open();
    last_failure_ = opened ? std::nullopt : std::optional<DbError>(opened.error());
    ++attempts_;
    return opened;
  }

  void stop() {
    std::shared_ptr<SshClient> last;
    {
      std::lock_guard g(mutex_);
      stopped_ = true;
      last = client_;
    }
    last->close();
  }

 private:
  // Nothing to open: the session stands, or the tunnel was stopped.
  std::optional<DbResult<void>> stands() {
    std::lock_guard g(mutex_);
    if (stopped_) return DbResult<void>(refuse("SSH tüneli kapatıldı"));
    if (client_->alive()) return DbResult<void>();
    return std::nullopt;
  }

  DbResult<void> open() {
    auto session = open_ssh_session(ssh_, host_, user_, time_limit_, known_hosts_);
    if (!session) return db_fail(std::move(session).error());
    auto fresh = std::make_shared<SshClient>(std::move(*session), keepalive_);
    std::shared_ptr<SshClient> old;
    {
      std::lock_guard g(mutex_);
      if (stopped_) {
        old = std::move(fresh);  // stopped while logging in: ends below
      } else {
        old = std::exchange(client_, std::move(fresh));
      }
    }
    old->close();
    return {};
  }

  const dv::profiles::SshConfig ssh_;
  const std::string host_, user_;
  const std::chrono::seconds time_limit_;
  const std::string known_hosts_;
  const SshKeepAlive keepalive_;
  std::mutex opening_;  // held by the one revive logging in, and over the two below
  std::atomic<std::uint64_t> attempts_{0};
  std::optional<DbError> last_failure_;
  std::mutex mutex_;  // the two below
  std::shared_ptr<SshClient> client_;
  bool stopped_ = false;
};

}  // namespace

DbResult<StartedTunnel> start_ssh_tunnel(const dv::profiles::SessionConfig& profile,
                                         const SshTunnelSettings& settings) {
  if (!profile.ssh) return refuse("SSH tüneli yapılandırması eksik (ssh bilgisi verilmeli)");
  const auto& ssh = *profile.ssh;
  const std::string host(dv::text::trim_white_space(ssh.host));
  const std::string user(dv::text::trim_white_space(ssh.user));
  if (host.empty()) return refuse("SSH sunucusu adresi boş");
  if (user.empty()) return refuse("SSH kullanıcı adı boş");
  // Only the field of the chosen method is checked.
  if (ssh.auth_method == dv::profiles::SshAuthMethod::Password) {
    if (blank(ssh.password)) return refuse("SSH parolası boş");
  } else if (blank(ssh.key_path)) {
    return refuse("SSH özel anahtar yolu boş");
  }
  const std::string target_host(dv::text::trim_white_space(profile.host));
  if (target_host.empty()) return refuse("Hedef veritabanı adresi (Host) boş");
  const std::uint16_t target_port = profile.port.value_or(dv::profiles::default_port(profile.db_type));
  const std::chrono::seconds time_limit(std::max<std::uint32_t>(profile.timeout, 3));

  const std::string known_hosts =
      settings.known_hosts_path.empty() ? default_known_hosts_path() : settings.known_hosts_path;
  auto session = open_ssh_session(ssh, host, user, time_limit, known_hosts);
  if (!session) return db_fail(std::move(session).error());

  auto listener = open_loopback_listener();
  if (!listener) {
    const auto& f = listener.error();
    return db_fail(DbError::ssh_tunnel(f.at_bind ? "Yerel tünel portu açılamadı: " + f.text
                                                 : "Tünel portu okunamadı: " + f.text));
  }
  const std::uint16_t port = listener->port;
  const SshKeepAlive keepalive{settings.keepalive_interval, settings.keepalive_count_max};
  auto client = std::make_shared<SshClient>(std::move(*session), keepalive);
  auto road = std::make_shared<SshRoad>(ssh, host, user, time_limit, known_hosts, keepalive, client);
  auto loop = AcceptLoop::start(std::move(listener->acceptor), [road, target_host, target_port](auto socket) {
    SshClient::relay(road->current(), std::move(socket), target_host, target_port);
  });
  return StartedTunnel{client,
                       [loop, road] {
                         loop->stop();
                         road->stop();
                       },
                       port,
                       {},
                       [road] { return road->revive(); }};
}

}  // namespace dv::db::tunnels
