// sessions.json: the saved connection profiles, read whole and rewritten
// whole, with the secrets kept protected per user in the file and plain
// everywhere else. The backup program reads the file with read_sessions_file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/session_config.h"
#include "core/expected.h"

namespace dv::profiles {

using ProfileList = std::vector<SessionConfig>;

// <config folder>/sessions.json, or "Config dizini alınamadı: {}".
dv::Expected<std::filesystem::path> sessions_file_path();

// Missing: no file there; Unreadable: it cannot be read or is not UTF-8;
// Invalid: it is not a profile list.
enum class SessionsFileState { Read, Missing, Unreadable, Invalid };

inline constexpr std::string_view kSessionsFileNotUtf8 = "dosya geçerli UTF-8 metni değil";
// A profile list is a few KiB; past this it is no sessions file.
inline constexpr std::uint64_t kSessionsFileLimit = std::uint64_t{8} << 20;

struct SessionsFile {
  SessionsFileState state = SessionsFileState::Missing;
  ProfileList profiles;  // in file order, secrets in plain text
  std::string error;     // why the file could not be used: the system's text or the reader's
};

// Reads and parses PATH, turning protected secrets back into plain text. A
// secret that this user's key cannot open (another user's or computer's)
// keeps its stored form, so that value alone fails and a rewrite keeps it.
SessionsFile read_sessions_file(const std::filesystem::path& path);

// The profile list; a missing or unusable file gives an empty list.
ProfileList load_sessions();

// Rewrites sessions.json with PROFILES, secrets protected. On failure one
// Turkish error text, and the previous file keeps its content.
dv::Expected<void> save_sessions(const ProfileList& profiles);

// "s-" and 32 lower-case hexadecimal digits, derived one-to-one from the
// wall clock in nanoseconds since 1970 (0 before 1970).
std::string new_session_id();
std::string session_id_from_nanos(unsigned __int128 nanos);
// The id of reading NANOS, or of the next nanosecond whose id no profile of
// PROFILES bears yet (ids in the file are not unique by construction).
std::string draw_session_id(const ProfileList& profiles, unsigned __int128 nanos);

// The commands' work; each returns the list as written.
dv::Expected<ProfileList> save_session(SessionConfig profile);
dv::Expected<ProfileList> delete_session(const std::string& id);

}  // namespace dv::profiles
