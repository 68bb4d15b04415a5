/*
 * Loads, edits and rewrites the saved profiles as one JSON file. Reading sorts the outcome into a
 * state and opens protected secrets in memory; writing seals them in a copy, so callers go on
 * working with plain text. Saving and deleting a profile both start from load_for_rewrite, change
 * the list in memory and hand the whole of it to save_sessions.
 */
#include "profiles/session_store.h"

#include <cerrno>
#include <ctime>
#include <optional>

#include <sys/stat.h>

#include "core/text/blank.h"
#include "core/text/utf8.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"
#include "platform/protect/secret_protection.h"

namespace dv::profiles {

namespace {

namespace fs = std::filesystem;
using dv::protect::SecretKey;

// Calls FN on each of the five secret members of a profile.
template <class P, class Fn>
void for_each_secret(P& p, Fn&& fn) {
  // FN gets the optional itself, even when empty, and tests for presence. Reading and saving both
  // walk this list, so they agree on what is secret.
  fn(p.password);
  if (p.ssl) fn(p.ssl->client_key_passphrase);
  if (p.ssh) {
    fn(p.ssh->password);
    fn(p.ssh->key_passphrase);
  }
  if (p.proxy) fn(p.proxy->password);
}

unsigned __int128 clock_nanos() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  // Widened before multiplying, so the product is computed in 128 bits; 1 s and 5 ns give
  // 1000000005.
  return static_cast<unsigned __int128>(ts.tv_sec) * 1000000000u + static_cast<unsigned __int128>(ts.tv_nsec);
}

bool id_taken(const ProfileList& list, const std::string& id) {
  for (const auto& p : list)
    if (p.id == id) return true;
  return false;
}

// The list for a rewrite: a file that exists but cannot be used is never
// replaced, so its profiles can still be recovered by hand.
dv::Expected<ProfileList> load_for_rewrite() {
  auto path = sessions_file_path();
  // No folder, no file: nothing to delete, and a save's rewrite reports it.
  if (!path) return ProfileList{};
  SessionsFile f = read_sessions_file(*path);
  // A folder in the file's place cannot be replaced; the rewrite reports it.
  std::error_code ec;
  // Missing is not damage: it yields an empty list, and the first save creates the file.
  const bool damaged = f.state == SessionsFileState::Unreadable || f.state == SessionsFileState::Invalid;
  if (damaged && !fs::is_directory(*path, ec))
    return dv::unexpected("Oturum dosyası okunamadı, üzerine yazılmadı: " + f.error);
  return std::move(f.profiles);
}

}  // namespace

dv::Expected<fs::path> sessions_file_path() {
  auto dir = dv::folders::app_config_dir();
  if (!dir) return dv::unexpected("Config dizini alınamadı: " + dir.error());
  return *dir / "sessions.json";
}

SessionsFile read_sessions_file(const fs::path& path) {
  SessionsFile out;
  // Under a plain file there can be no sessions.json either.
  struct stat st {};
  // Only these two errors mean absence. Another failure, such as a folder that may not be
  // searched, is left to the read below. stat follows links, so a link to nothing counts as
  // missing.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    out.state = SessionsFileState::Missing;
    out.error = dv::folders::system_error_text(errno);
    return out;
  }
  // A FIFO or device in its place would never end; a profile list is small.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  auto text = dv::folders::read_user_file(ec ? path.string() : absolute.string(), kSessionsFileLimit);
  if (!text) {
    out.state = SessionsFileState::Unreadable;
    out.error = std::move(text).error();
    return out;
  }
  // Tested before parsing, so bad bytes are reported as Unreadable and not as a JSON fault.
  if (!dv::text::is_valid_utf8(*text)) {
    out.state = SessionsFileState::Unreadable;
    out.error = std::string(kSessionsFileNotUtf8);
    return out;
  }
  auto list = dv::json::read_text<ProfileList>(*text);
  if (!list) {
    out.state = SessionsFileState::Invalid;
    out.error = list.error();
    return out;
  }
  // Loaded at the first protected secret and kept, failure included, so it is tried at most once
  // per read and not at all for a list without protected values.
  std::optional<dv::Expected<SecretKey>> key;
  for (auto& profile : *list) {
    for_each_secret(profile, [&](std::optional<std::string>& secret) {
      if (!secret || !dv::protect::is_protected(*secret)) return;
      if (!key) key.emplace(SecretKey::load(false));
      if (!*key) return;
      auto plain = (*key)->unprotect(*secret);
      if (plain) *secret = std::move(*plain);
    });
  }
  out.state = SessionsFileState::Read;
  out.profiles = std::move(*list);
  return out;
}

// Callers cannot tell a missing file from a damaged one here, so a list that will be written back
// comes from load_for_rewrite instead.
ProfileList load_sessions() {
  auto path = sessions_file_path();
  if (!path) return {};
  SessionsFile f = read_sessions_file(*path);
  if (f.state != SessionsFileState::Read) return {};
  return std::move(f.profiles);
}

// The write comes last: a failure in making the folder, sealing or serializing returns before the
// file is touched.
dv::Expected<void> save_sessions(const ProfileList& profiles) {
  auto path = sessions_file_path();
  if (!path) return dv::unexpected(path.error());
  if (path->has_parent_path()) {
    if (auto made = dv::folders::create_private_dirs(path->parent_path()); !made)
      return dv::unexpected("Config dizini oluşturulamadı: " + made.error());
  }
  // Sealing happens in this copy; save_session and delete_session return the original list, whose
  // secrets must stay as they were.
  ProfileList stored = profiles;
  std::optional<dv::Expected<SecretKey>> key;
  // The callback cannot leave the loops around it, so the first failure is kept here, turns the
  // remaining calls into no-ops and is reported after them.
  std::string protect_error;
  for (auto& profile : stored) {
    for_each_secret(profile, [&](std::optional<std::string>& secret) {
      // A value still in the stored form that this user's key cannot open
      // goes back unchanged.
      if (!secret || !protect_error.empty() || dv::protect::is_protected_blob(*secret)) return;
      if (!key) key.emplace(SecretKey::load(true));
      if (!*key) {
        protect_error = (*key).error();
        return;
      }
      auto sealed = (*key)->protect(*secret);
      if (!sealed) {
        protect_error = sealed.error();
        return;
      }
      *secret = std::move(*sealed);
    });
  }
  if (!protect_error.empty()) return dv::unexpected("Gizli değerler korunamadı: " + protect_error);
  auto text = dv::json::dump_pretty(dv::json::write(stored));
  if (!text) return dv::unexpected("Oturumlar serileştirilemedi: " + text.error());
  // Mode 0600 lets only the owner read and write the file.
  if (auto written = dv::folders::write_file_atomic(*path, *text, 0600); !written)
    return dv::unexpected("Oturumlar yazılamadı: " + written.error());
  return {};
}

std::string session_id_from_nanos(unsigned __int128 n) {
  // The shifted xor can be undone from the low bits up, and so can the xor with a constant, so
  // different readings give different ids. Reading 1 becomes 0x2001, and the id ends in
  // 9e3779b97f4a5c14 after sixteen zeros.
  unsigned __int128 v = n ^ (n << 13);
  v ^= static_cast<unsigned __int128>(0x9E3779B97F4A7C15ull);
  std::string out = "s-";
  out.resize(34);
  static constexpr char kHex[] = "0123456789abcdef";
  // Positions 33 down to 2 take the 32 digits, lowest first; 0 and 1 keep "s-".
  for (int i = 33; i >= 2; --i) {
    out[static_cast<std::size_t>(i)] = kHex[static_cast<unsigned>(v & 0xf)];
    v >>= 4;
  }
  return out;
}

std::string new_session_id() { return session_id_from_nanos(clock_nanos()); }

// Successive readings give distinct ids, so the search ends after at most one more try than there
// are profiles.
std::string draw_session_id(const ProfileList& profiles, unsigned __int128 nanos) {
  std::string id = session_id_from_nanos(nanos);
  while (id_taken(profiles, id)) id = session_id_from_nanos(++nanos);
  return id;
}

dv::Expected<ProfileList> save_session(SessionConfig profile) {
  auto list = load_for_rewrite();
  if (!list) return dv::unexpected(list.error());
  // The drawn id is free in this list, so the loop below finds no match and the profile is
  // appended.
  if (dv::text::is_blank(profile.id)) profile.id = draw_session_id(*list, clock_nanos());
  bool replaced = false;
  for (auto& p : *list) {
    if (p.id == profile.id) {
      p = profile;
      replaced = true;
      break;
    }
  }
  if (!replaced) list->push_back(std::move(profile));
  if (auto saved = save_sessions(*list); !saved) return dv::unexpected(saved.error());
  return list;
}

dv::Expected<ProfileList> delete_session(const std::string& id) {
  auto list = load_for_rewrite();
  if (!list) return dv::unexpected(list.error());
  auto before = list->size();
  // Removes each profile with this id, where save_session replaces just the first.
  std::erase_if(*list, [&](const SessionConfig& p) { return p.id == id; });
  // Nothing matched, so the file is not rewritten; a missing file ends here too.
  if (list->size() == before) return dv::unexpected("Oturum bulunamadı: " + id);
  if (auto saved = save_sessions(*list); !saved) return dv::unexpected(saved.error());
  return list;
}

}  // namespace dv::profiles
