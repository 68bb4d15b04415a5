#include "backup/backup_ssh.h"

#include "backup/ssh_preflight.h"
#include "core/text/unicode.h"
#include "db/tunnels/known_hosts.h"

namespace dv::backup {

namespace tunnels = dv::db::tunnels;

namespace {

std::string login_failure_text(const tunnels::SshLoginError& e, const dv::profiles::SshConfig& ssh) {
  const bool by_key = ssh.auth_method == dv::profiles::SshAuthMethod::PublicKey;
  switch (e.kind) {
    case tunnels::SshFailure::Connect:
    case tunnels::SshFailure::TimedOut:
    case tunnels::SshFailure::HostKey:
      return "SSH bağlantı hatası: " + e.text;
    case tunnels::SshFailure::NotConfigured:
      return by_key ? "SSH özel anahtar yolu yapılandırılmamış." : "SSH parolası yapılandırılmamış.";
    case tunnels::SshFailure::RequestFailed:
      return (by_key ? "SSH anahtar doğrulaması başarısız: " : "SSH şifre doğrulama hatası: ") + e.text;
    case tunnels::SshFailure::Refused:
      return by_key ? "SSH özel anahtarı reddedildi." : "SSH kullanıcı adı/parolası reddedildi.";
    case tunnels::SshFailure::KeyUnreadable:
      return "SSH anahtarı okunamadı (" + ssh.key_path.value_or("") + "): " + e.text;
  }
  return e.text;
}

}  // namespace

dv::Expected<std::shared_ptr<tunnels::SshClient>> connect_backup_ssh(const dv::profiles::SshConfig& ssh) {
  const std::string host(dv::text::trim_white_space(ssh.host));
  const std::string user(dv::text::trim_white_space(ssh.user));
  const std::uint16_t port = ssh.port;
  auto session = tunnels::connect_ssh(host, port, std::nullopt, [&host, port](ssh_key key) {
    return tunnels::check_backup_host_key(host, port, key);
  });
  if (!session) return dv::unexpected(login_failure_text(session.error(), ssh));
  auto login = tunnels::login_ssh(session->get(), ssh, user, std::nullopt);
  if (!login) return dv::unexpected(login_failure_text(login.error(), ssh));
  return std::make_shared<tunnels::SshClient>(std::move(*session), std::nullopt);
}

std::optional<std::string> find_remote_dump_tool(tunnels::SshClient& client) {
  using tunnels::SshExec;
  for (const char* tool : {"mariadb-dump", "mysqldump"}) {
    auto exec = client.exec(std::string("which ") + tool);
    exec->send_input("", true);
    for (;;) {
      auto started = exec->started(SshExec::kLongestWait);
      if (!started) return std::nullopt;
      if (*started) break;
    }
    for (;;) {
      auto out = exec->read_output(SshExec::kLongestWait);
      if (!out) break;  // a read error counts as no output
      if (!out->bytes.empty()) return std::string(tool);
      if (out->ended) break;
    }
  }
  return std::nullopt;
}

void check_ssh_and_dump_tool(const dv::profiles::SshConfig& ssh, BackupPreflightReport& report) {
  auto client = connect_backup_ssh(ssh);
  if (!client) {
    report.add("error", "SSH Bağlantısı Başarısız", "SSH bağlantısı kurulamadı: " + client.error(),
               "SSH host, port ve kimlik bilgilerini kontrol edin.");
    return;
  }
  const auto tool = find_remote_dump_tool(**client);
  (*client)->disconnect();
  if (!tool) {
    report.add("error", "Dump Aracı Bulunamadı", "Sunucuda `mariadb-dump`, `mysqldump` veya `mariabackup` bulunamadı.",
               "Sunucuya MariaDB istemci araçlarını yükleyin.");
  } else {
    report.add("ok", "SSH ve Araç Kontrolü", "SSH bağlantısı başarılı. Araç: `" + *tool + "` mevcut.");
  }
}

}  // namespace dv::backup
