/*
 * Opens the SSH session for a dump on the server and finds out which dump tool the host has. The
 * preflight check runs both steps in turn and turns the outcome into one entry of the report: a
 * failed login, a missing tool or a pass. The session it opens is closed before the tool result is
 * reported.
 */
#include "backup/backup_ssh.h"

#include "backup/ssh_preflight.h"

namespace dv::backup {

namespace tunnels = dv::db::tunnels;

namespace {

// Matched by position to the members of BackupSshWords, so the order must follow that struct.
constexpr tunnels::BackupSshWords kDumpWords{"SSH bağlantı hatası: ",
                                             "SSH şifre doğrulama hatası: ",
                                             "SSH anahtar doğrulaması başarısız: ",
                                             "SSH kullanıcı adı/parolası reddedildi.",
                                             "SSH özel anahtarı reddedildi.",
                                             "SSH anahtarı okunamadı "};

}  // namespace

dv::Expected<std::shared_ptr<tunnels::SshClient>> connect_backup_ssh(const dv::profiles::SshConfig& ssh) {
  auto session = tunnels::open_backup_ssh(ssh);
  if (!session) return dv::unexpected(tunnels::describe_backup_ssh_failure(session.error(), ssh, kDumpWords));
  return std::make_shared<tunnels::SshClient>(std::move(*session), tunnels::backup_keepalive());
}

std::optional<std::string> find_remote_dump_tool(tunnels::SshClient& client) {
  using tunnels::SshExec;
  // The order is the preference: a host with both tools answers "mariadb-dump".
  for (const char* tool : {"mariadb-dump", "mysqldump"}) {
    auto exec = client.exec(std::string("which ") + tool);
    exec->send_input("", true);
    // A false answer means the command has not started yet, so the wait is repeated; an error
    // gives up the whole probe, the second tool included.
    for (;;) {
      auto started = exec->started(SshExec::kLongestWait);
      if (!started) return std::nullopt;
      if (*started) break;
    }
    for (;;) {
      auto out = exec->read_output(SshExec::kLongestWait);
      if (!out) break;  // a read error counts as no output
      // Any output counts as found; the exit status is not consulted.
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
    // Without a session there is nothing to probe, so the report gets this one error and no tool
    // entry.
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
