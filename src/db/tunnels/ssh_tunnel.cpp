#include "db/tunnels/ssh_tunnel.h"

#include <algorithm>
#include <chrono>

#include "core/text/unicode.h"
#include "db/tunnels/accept_loop.h"
#include "db/tunnels/ssh_client.h"

namespace dv::db::tunnels {

namespace {

dv::Unexpected<DbError> refuse(const char* text) { return db_fail(DbError::ssh_tunnel(text)); }

bool blank(const std::optional<std::string>& s) { return !s || s->empty(); }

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
  auto client = std::make_shared<SshClient>(
      std::move(*session), SshKeepAlive{settings.keepalive_interval, settings.keepalive_count_max});
  auto loop = AcceptLoop::start(std::move(listener->acceptor), [client, target_host, target_port](auto socket) {
    SshClient::relay(client, std::move(socket), target_host, target_port);
  });
  return StartedTunnel{client,
                       [loop, client] {
                         loop->stop();
                         client->close();
                       },
                       port,
                       {}};
}

}  // namespace dv::db::tunnels
