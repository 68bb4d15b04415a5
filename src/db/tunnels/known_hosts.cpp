#include "db/tunnels/known_hosts.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "db/tunnels/ssh_settings.h"

namespace dv::db::tunnels {

namespace {

struct EntryFree {
  void operator()(ssh_knownhosts_entry* e) const { ssh_knownhosts_entry_free(e); }
};
using Entry = std::unique_ptr<ssh_knownhosts_entry, EntryFree>;

Entry parse(const std::string& host, const std::string& line) {
  ssh_knownhosts_entry* e = nullptr;
  if (ssh_known_hosts_parse_line(host.c_str(), line.c_str(), &e) != SSH_OK) {
    ssh_knownhosts_entry_free(e);
    return nullptr;
  }
  return Entry(e);
}

std::string fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != SSH_OK) return "?";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  std::string out = text ? text : "?";
  ssh_string_free_char(text);
  return out;
}

}  // namespace

std::string default_known_hosts_path() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return home + "/.ssh/known_hosts";
}

dv::Expected<void> check_known_host(const std::string& known_hosts_path, const std::string& host,
                                    std::uint16_t port, ssh_key server_key) {
  // As OpenSSH looks a server up: by its bare name on port 22 only, else by
  // "[host]:port" alone (a bare entry is another server's).
  const std::string name = port == 22 ? host : fmt::format("[{}]:{}", host, port);
  bool listed = false, known = false, revoked = false;
  std::ifstream in(known_hosts_path);
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string body = line.substr(start);
    bool revoking = false;
    if (body[0] == '@') {
      // Only a revocation concerns a plain key; certificate authorities do not.
      if (body.rfind("@revoked", 0) != 0) continue;
      revoking = true;
      const auto rest = body.find_first_not_of(" \t", 8);
      body = rest == std::string::npos ? std::string() : body.substr(rest);
    }
    Entry e = parse(name, body);
    if (!e) continue;
    const bool same = ssh_key_cmp(e->publickey, server_key, SSH_KEY_CMP_PUBLIC) == 0;
    if (revoking) {
      revoked = revoked || same;
    } else {
      listed = true;
      known = known || same;
    }
  }
  const std::string fp = fingerprint(server_key);
  if (revoked)
    return dv::unexpected(fmt::format("sunucunun anahtarı ({}) bilinen sunucular dosyasında iptal edilmiş: {}", fp,
                                      known_hosts_path));
  if (known) return {};
  if (listed)
    return dv::unexpected(fmt::format(
        "sunucunun anahtarı ({}) bilinen sunucular dosyasındakinden farklı: {}", fp, known_hosts_path));
  return dv::unexpected(
      fmt::format("sunucunun anahtarı ({}) bilinen sunucular dosyasında yok: {}", fp, known_hosts_path));
}

}  // namespace dv::db::tunnels
