// Per-user protection of stored secrets: AES-256-GCM under a random 32-byte
// key kept in the user's data folder (mode 0600). A protected value is
// "dvp1:" followed by Base64 of nonce, ciphertext and tag, so readers tell it
// from a plain value written before protection existed.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::protect {

inline constexpr std::string_view kProtectedPrefix = "dvp1:";

// True when STORED carries the protected tag (whether or not our key opens it).
bool is_protected(std::string_view stored);
// True when STORED is tagged and well formed: a value some key protected.
bool is_protected_blob(std::string_view stored);

class SecretKey {
 public:
  // The current user's key; with CREATE, one is made when there is none yet.
  static dv::Expected<SecretKey> load(bool create);
  // The key in FILE (tests, other locations); created there when asked.
  static dv::Expected<SecretKey> load_file(const std::string& file, bool create);

  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();

  dv::Expected<std::string> protect(std::string_view plain) const;
  // Fails for a value that is not in the protected form, that another key
  // protected, or that was altered.
  dv::Expected<std::string> unprotect(std::string_view stored) const;

 private:
  SecretKey() = default;
  std::array<unsigned char, 32> key_{};
};

// One-shot forms: each loads the key.
dv::Expected<std::string> protect_secret(std::string_view plain);
dv::Expected<std::string> unprotect_secret(std::string_view stored);

}  // namespace dv::protect
