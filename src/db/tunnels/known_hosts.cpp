/*
 * Decides from a known-hosts file whether an SSH server's key is accepted, under two separate
 * rules. check_known_host() leaves each line to libssh's parser, gathers what the whole file says
 * and decides at the end. check_backup_host_key_in() matches names and decodes keys with the
 * helpers here, and stops at the first line that contradicts the server. Both look up the same
 * form of the name and read the file under the same size limit.
 */
#include "db/tunnels/known_hosts.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "db/tunnels/ssh_settings.h"
#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"

namespace dv::db::tunnels {

namespace {

// Far more than any known-hosts file holds.
constexpr std::uint64_t kKnownHostsLimit = 16 << 20;

struct EntryFree {
  void operator()(ssh_knownhosts_entry* e) const { ssh_knownhosts_entry_free(e); }
};
using Entry = std::unique_ptr<ssh_knownhosts_entry, EntryFree>;

// ssh_key is itself a pointer type, so the unique_ptr is declared on ssh_key_struct and the
// deleter takes the ssh_key.
struct KeyFree {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyFree>;

// Null stands for any result but SSH_OK, a line about another host included, so the caller just
// skips it.
Entry parse(const std::string& host, const std::string& line) {
  ssh_knownhosts_entry* e = nullptr;
  if (ssh_known_hosts_parse_line(host.c_str(), line.c_str(), &e) != SSH_OK) {
    ssh_knownhosts_entry_free(e);
    return nullptr;
  }
  return Entry(e);
}

// Serves the messages alone: a "?" for a hash that could not be made has no effect on the verdict.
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

// As OpenSSH looks a server up: by its bare name on port 22 only, else by
// "[host]:port" alone (a bare entry is another server's).
std::string lookup_name(const std::string& host, std::uint16_t port) {
  return port == 22 ? host : fmt::format("[{}]:{}", host, port);
}

// Tells an absent file from one that is there but cannot be opened: EACCES, for instance, is not
// "missing" and becomes an error in check_known_host().
bool missing(const std::string& path) { return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT; }

// The views point into text, which must outlive them. Empty lines are kept so that counting stays
// right, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Empty pieces are kept, so "a  b" split at a space gives "a", "" and "b". An empty input gives
// one empty piece, hence the result has at least one element.
std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(by);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// "|1|salt|hash": the HMAC-SHA1 of the name keyed with the salt.
bool hashed_pattern_matches(std::string_view pattern, const std::string& name) {
  // The caller has seen the leading "|1|"; dropping those 3 characters leaves "salt|hash", which
  // must be exactly two pieces.
  const auto parts = split(pattern.substr(3), '|');
  if (parts.size() != 2) return false;
  const auto salt = dv::text::base64_decode(parts[0]);
  const auto hash = dv::text::base64_decode(parts[1]);
  if (!salt || !hash) return false;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
            reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac, &mac_len))
    return false;
  // The sizes are compared first, so a recorded hash cut short does not match as a prefix.
  return hash->size() == mac_len && hash->compare(0, mac_len, reinterpret_cast<const char*>(mac), mac_len) == 0;
}

// One matching pattern of the comma-separated list is enough. A plain pattern is compared whole,
// so "*" matches nothing but a name that is literally "*".
bool patterns_match(std::string_view patterns, const std::string& name) {
  for (const auto pattern : split(patterns, ','))
    if (pattern.starts_with("|1|") ? hashed_pattern_matches(pattern, name) : pattern == name) return true;
  return false;
}

// The key's own algorithm name leads its blob; the line's second field is
// not trusted for it.
KeyPtr decode_key(std::string_view base64) {
  const auto blob = dv::text::base64_decode(base64);
  if (!blob || blob->size() < 4) return nullptr;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*blob)[i])); };
  // A big-endian length comes before the name: 00 00 00 0b is 11, the length of "ssh-ed25519".
  const std::uint32_t name_len = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  // The check for 4 bytes above keeps this subtraction from wrapping. Without this bound a damaged
  // length would claim a name longer than the blob.
  if (name_len > blob->size() - 4) return nullptr;
  const std::string type_name = blob->substr(4, name_len);
  const auto type = ssh_key_type_from_name(type_name.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN) return nullptr;
  ssh_key key = nullptr;
  if (ssh_pki_import_pubkey_base64(std::string(base64).c_str(), type, &key) != SSH_OK) {
    ssh_key_free(key);
    return nullptr;
  }
  return KeyPtr(key);
}

}  // namespace

std::string default_known_hosts_path() {
  auto home = dv::folders::home_dir();
  return (home ? home->string() : std::string()) + "/.ssh/known_hosts";
}

dv::Expected<void> check_known_host(const std::string& known_hosts_path, const std::string& host,
                                    std::uint16_t port, ssh_key server_key) {
  const std::string name = lookup_name(host, port);
  const std::string fp = fingerprint(server_key);
  // Read as every file the user names is: a FIFO in its place must not
  // hold the connect. A missing file lists nothing.
  std::string text;
  if (auto file = dv::folders::open_user_file(known_hosts_path); file) {
    auto read = dv::folders::read_user_file(*file, kKnownHostsLimit);
    if (!read)
      return dv::unexpected(fmt::format("bilinen sunucular dosyası okunamadı ({}): {}", known_hosts_path, read.error()));
    text = std::move(*read);
  } else if (!missing(known_hosts_path)) {
    return dv::unexpected(fmt::format("bilinen sunucular dosyası okunamadı ({}): {}", known_hosts_path, file.error()));
  }
  // Collected over the whole file because a later line can overrule an earlier one. A revocation
  // beats an equal key, and an equal key beats different ones; listed merely separates "different
  // key" from "not in the file" in the refusal.
  bool listed = false, known = false, revoked = false;
  for (const auto line : lines_of(text)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string body(line.substr(start));
    bool revoking = false;
    if (body[0] == '@') {
      // Only a revocation concerns a plain key; certificate authorities do not.
      if (body.rfind("@revoked", 0) != 0) continue;
      revoking = true;
      // 8 is the length of "@revoked". In "@revoked  host ..." the search starts at the first
      // blank and finds the host at 10; the marker is cut off so that the parser sees an ordinary
      // line.
      const auto rest = body.find_first_not_of(" \t", 8);
      body = rest == std::string::npos ? std::string() : body.substr(rest);
    }
    Entry e = parse(name, body);
    if (!e) continue;
    const bool same = ssh_key_cmp(e->publickey, server_key, SSH_KEY_CMP_PUBLIC) == 0;
    // A revocation does not set listed: a host with nothing but revoked lines for other keys is
    // reported as not in the file.
    if (revoking) {
      revoked = revoked || same;
    } else {
      listed = true;
      known = known || same;
    }
  }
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

dv::Expected<void> check_backup_host_key(const std::string& host, std::uint16_t port, ssh_key server_key) {
  auto home = dv::folders::home_dir();
  if (!home) return dv::unexpected(std::string("No home directory found"));
  return check_backup_host_key_in((*home / ".ssh" / "known_hosts").string(), host, port, server_key);
}

dv::Expected<void> check_backup_host_key_in(const std::string& path, const std::string& host, std::uint16_t port,
                                            ssh_key server_key) {
  const std::string name = lookup_name(host, port);
  // A file that cannot be opened lists nothing; one that cannot be read fails.
  std::string text;
  if (auto file = dv::folders::open_user_file(path)) {
    auto read = dv::folders::read_user_file(*file, kKnownHostsLimit);
    if (!read) return dv::unexpected(std::move(read).error());
    text = std::move(*read);
  }
  // Recorded keys of other algorithms are passed over below, so an RSA entry neither admits nor
  // refuses a server that shows an Ed25519 key.
  const auto algorithm = ssh_key_type(server_key);
  bool matched = false;
  std::size_t number = 0;
  for (auto line : lines_of(text)) {
    // Counted before any line is skipped, so the number in a message is the line's place in the
    // file, from 1.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Checked ahead of the name, so a badly encoded line refuses the server even if it concerns
    // another host or follows a line that matched.
    if (!dv::text::is_valid_utf8(line))
      return dv::unexpected(fmt::format("The known hosts file is not valid UTF-8 at line {}", number));
    if (line.starts_with('#')) continue;
    const auto fields = split(line, ' ');
    // Field 0 holds the names and field 2 the key. Splitting is at single spaces, so a doubled
    // space shifts the fields and a line separated by tabs has too few.
    if (fields.size() < 3 || !patterns_match(fields[0], name)) continue;
    KeyPtr key = decode_key(fields[2]);
    // Once the name matches, an unreadable key refuses instead of being skipped: it might be the
    // one that contradicts the server.
    if (!key) return dv::unexpected(fmt::format("The key at line {} of the known hosts file cannot be decoded", number));
    if (ssh_key_type(key.get()) != algorithm) continue;
    // A different key refuses the server even beside an equal one.
    if (ssh_key_cmp(key.get(), server_key, SSH_KEY_CMP_PUBLIC) != 0)
      return dv::unexpected(fmt::format("The server key changed at line {}", number));
    // No early return, as a later line may still hold a different key of this algorithm.
    matched = true;
  }
  if (!matched) return dv::unexpected(std::string("Unknown server key"));
  return {};
}

}  // namespace dv::db::tunnels
