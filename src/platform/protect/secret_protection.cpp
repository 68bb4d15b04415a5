/*
 * Seals texts with AES-256-GCM and opens them again, using a 32-byte key kept in a file. protect
 * packs a random nonce, the ciphertext and the tag into one blob, encodes it as Base64 and puts
 * the prefix in front; unprotect undoes this and returns the text once the tag has verified.
 * SecretKey::load finds the key's folder, and load_file creates the key when asked, then reads it
 * back from disk.
 */
#include "platform/protect/secret_protection.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/text/base64.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"

namespace dv::protect {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Authenticated but not stored in the value: protect and unprotect must feed the same bytes, and
// changing them makes existing values fail to open.
constexpr std::string_view kAad = "dravolin secret v1";
constexpr const char* kKeyFileName = "secret.key";

dv::Unexpected<std::string> fail(std::string_view what) { return dv::unexpected(std::string(what)); }

bool base64_decode(std::string_view text, std::vector<unsigned char>& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, 0);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes, so the real length is n minus the trailing '='
  // signs: 40 characters ending in "==" decode to 30 bytes, cut to 28, the smallest blob accepted.
  std::size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return true;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

dv::Expected<void> read_key_file(const std::string& file, std::array<unsigned char, kKeySize>& key) {
  auto bytes = dv::folders::read_whole_file(file);
  if (!bytes) return dv::unexpected(dv::folders::system_error_text(bytes.error()));
  bool sized = bytes->size() == kKeySize;
  if (sized) std::memcpy(key.data(), bytes->data(), kKeySize);
  OPENSSL_cleanse(bytes->data(), bytes->size());
  if (!sized) return fail("anahtar dosyası bozuk");
  return {};
}

// Publishes a new key with link(), which never replaces a key that another
// process created meanwhile: secrets it protected stay readable.
dv::Expected<void> create_key_file(const std::string& file) {
  std::array<unsigned char, kKeySize> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("rastgele anahtar üretilemedi");
  std::string tmpl = file + ".tmp-XXXXXX";
  int fd = dv::folders::open_new_temporary(tmpl);
  if (fd < 0) {
    OPENSSL_cleanse(key.data(), key.size());
    return dv::unexpected(dv::folders::system_error_text(errno));
  }
  // The contents are synced before link gives them their final name, so a reader never finds a
  // partly written key there.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            ::fsync(fd) == 0;
  int err = errno;
  OPENSSL_cleanse(key.data(), key.size());
  ::close(fd);
  // EEXIST means another process was first: its key stays, ours is unlinked, and load_file goes on
  // to read the one that won.
  if (ok && ::link(tmpl.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    ok = false;
    err = errno;
  }
  ::unlink(tmpl.c_str());
  if (!ok) return dv::unexpected(dv::folders::system_error_text(err));
  // Without this a crash can keep a profile whose secrets were sealed with a
  // key whose name never reached the disk.
  dv::folders::sync_folder(std::filesystem::path(file).parent_path());
  return {};
}

}  // namespace

// substr clamps to the text's length, so a value shorter than the prefix simply compares unequal.
bool is_protected(std::string_view stored) { return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix; }

bool is_protected_blob(std::string_view stored) {
  std::vector<unsigned char> blob;
  return is_protected(stored) && base64_decode(stored.substr(kProtectedPrefix.size()), blob) &&
         blob.size() >= kNonceSize + kTagSize;
}

SecretKey::~SecretKey() { OPENSSL_cleanse(key_.data(), key_.size()); }

dv::Expected<SecretKey> SecretKey::load(bool create) {
  auto dir = dv::folders::app_data_dir();
  if (!dir) return dv::unexpected(dir.error());
  if (create) {
    auto made = dv::folders::create_private_dirs(*dir);
    if (!made) return dv::unexpected(made.error());
  }
  return load_file((*dir / kKeyFileName).string(), create);
}

dv::Expected<SecretKey> SecretKey::load_file(const std::string& file, bool create) {
  SecretKey k;
  // This check just avoids needless work; create_key_file settles a race. Reading the file
  // afterwards gives the key that really holds the name.
  if (create && ::access(file.c_str(), F_OK) != 0) {
    auto made = create_key_file(file);
    if (!made) return dv::unexpected(made.error());
  }
  auto read = read_key_file(file, k.key_);
  if (!read) return dv::unexpected(read.error());
  return k;
}

dv::Expected<std::string> SecretKey::protect(std::string_view plain) const {
  // The layout is nonce, ciphertext, tag: 5 bytes of text give 12 + 5 + 16 = 33 bytes, which is 44
  // Base64 characters and 49 with the prefix.
  std::vector<unsigned char> blob(kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = blob.data();
  unsigned char* ct = nonce + kNonceSize;
  unsigned char* tag = ct + plain.size();
  // GCM loses its protection when a nonce repeats under one key, so each call draws a new one;
  // equal texts therefore give different results.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return fail("rastgele değer üretilemedi");
  CipherCtx c;
  int len = 0;
  // The update with a null output feeds kAad and has to come before the text; the tag can be
  // fetched once EncryptFinal has run.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, ct, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, ct + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    return fail("şifreleme başarısız");
  return std::string(kProtectedPrefix) + dv::text::base64_encode(blob.data(), blob.size());
}

dv::Expected<std::string> SecretKey::unprotect(std::string_view stored) const {
  std::vector<unsigned char> blob;
  if (!is_protected(stored) || !base64_decode(stored.substr(kProtectedPrefix.size()), blob) ||
      blob.size() < kNonceSize + kTagSize)
    return fail("korunmuş değer biçimi geçersiz");
  // This cannot wrap, as the check above ensures at least 28 bytes; exactly 28 means an empty
  // text.
  std::size_t ct_size = blob.size() - kNonceSize - kTagSize;
  unsigned char* nonce = blob.data();
  unsigned char* ct = nonce + kNonceSize;
  unsigned char* tag = ct + ct_size;
  std::string plain(ct_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx c;
  int len = 0;
  // DecryptUpdate writes plaintext before it is verified. DecryptFinal compares the tag, so the
  // tag must be set first, and on failure the unverified bytes are wiped.
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAad.data()),
                        static_cast<int>(kAad.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, out, &len, ct, static_cast<int>(ct_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, out + len, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("korunmuş değer bu kullanıcının anahtarıyla açılamadı");
  }
  return plain;
}

dv::Expected<std::string> protect_secret(std::string_view plain) {
  auto key = SecretKey::load(true);
  if (!key) return dv::unexpected(key.error());
  return key->protect(plain);
}

dv::Expected<std::string> unprotect_secret(std::string_view stored) {
  // No key is created here: a new one could not open a value sealed earlier.
  auto key = SecretKey::load(false);
  if (!key) return dv::unexpected(key.error());
  return key->unprotect(stored);
}

}  // namespace dv::protect
