/*
 * Turns a text into a repeatable replacement by keying an HMAC with a secret that is made once and
 * read back from disk afterwards. consistent_fake() prepares the data folder, loads the protection
 * key, gets the secret from load_pseudonym_secret() and hands it to pseudonym(), which depends on
 * its arguments alone. A failure on the way to the secret ends the call with an error. If the
 * secret file is lost, the same input maps to another pseudonym from then on.
 */
#include "masking/pseudonym.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>

#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"
#include "platform/protect/secret_protection.h"

namespace dv::masking {

namespace {

constexpr std::string_view kSecretFileName = "pseudonym-secret";

dv::Unexpected<std::string> fail(const std::string& why) {
  return dv::unexpected("Takma ad anahtarı kullanılamadı: " + why);
}

std::string to_hex(const PseudonymSecret& s) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : s) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Accepts just what to_hex() writes: lower-case digits of the exact length. On false, OUT may
// already be partly overwritten.
bool from_hex(std::string_view hex, PseudonymSecret& out) {
  if (hex.size() != out.size() * 2) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = value(hex[2 * i]);
    const int lo = value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

dv::Expected<PseudonymSecret> load_pseudonym_secret(const std::filesystem::path& file,
                                                    const dv::protect::SecretKey& key) {
  PseudonymSecret secret{};
  auto stored = dv::folders::read_whole_file(file);
  if (stored) {
    auto plain = key.unprotect(*stored);
    if (!plain) return fail(plain.error());
    if (!from_hex(*plain, secret)) return fail("bozuk anahtar dosyası");
    return secret;
  }
  // Only a file that does not exist leads to a new secret. Replacing one that is merely unreadable
  // would change every pseudonym given so far.
  if (stored.error() != ENOENT) return fail(dv::folders::system_error_text(stored.error()));
  if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) return fail("rastgele anahtar üretilemedi");
  auto sealed = key.protect(to_hex(secret));
  if (!sealed) return fail(sealed.error());
  // The secret is handed out only once it is stored; otherwise the next call would draw a
  // different one.
  auto written = dv::folders::write_file_atomic(file, *sealed, 0600);
  if (!written) return fail(written.error());
  return secret;
}

std::string pseudonym(const PseudonymSecret& secret, std::string_view input, std::string_view salt) {
  std::string message;
  message.reserve(input.size() + salt.size() + 2);
  message += input;
  // The byte FF never occurs in valid UTF-8, so input "ab" with salt "c" and input "a" with salt
  // "bc" give different messages.
  message += '\xFF';
  message += salt;
  message += '\xFF';
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &mac_size);
  std::uint64_t value = 0;
  // The first MAC byte ends up as the highest, whatever the machine's byte order.
  for (int i = 0; i < 8; ++i) value = (value << 8) | mac[i];
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(value));
  return std::string("FAKE_") + hex;
}

dv::Expected<std::string> consistent_fake(const std::string& input, const std::string& salt) {
  auto dir = dv::folders::app_data_dir();
  if (!dir) return fail(dir.error());
  // The folder has to exist before the secret file can be written into it.
  auto made = dv::folders::create_private_dirs(*dir);
  if (!made) return fail(made.error());
  auto key = dv::protect::SecretKey::load(true);
  if (!key) return fail(key.error());
  auto secret = load_pseudonym_secret(*dir / kSecretFileName, *key);
  // fail() has already worded this error, so it is passed on without a second prefix.
  if (!secret) return dv::unexpected(secret.error());
  return pseudonym(*secret, input, salt);
}

}  // namespace dv::masking
