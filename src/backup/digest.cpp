/*
 * Computes SHA-256 digests with OpenSSL's EVP interface, either over bytes handed in piece by
 * piece or over a file read in blocks. sha256_file_prefix feeds the start of a file into a
 * caller's running Sha256, so hashing can continue with bytes written after it. sha256_file keeps
 * its own context and answers the finished digest.
 */
#include "backup/digest.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "platform/folders/user_folders.h"

namespace dv::backup {

namespace {

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string hex_of(const unsigned char* digest, unsigned int len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0xAF becomes "af".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

struct Sha256::Ctx {
  std::unique_ptr<EVP_MD_CTX, MdFree> md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : ctx_(new Ctx) {
  if (ctx_->md) EVP_DigestInit_ex(ctx_->md.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { delete ctx_; }

void Sha256::update(std::string_view bytes) {
  if (ctx_->md && !bytes.empty()) EVP_DigestUpdate(ctx_->md.get(), bytes.data(), bytes.size());
}

// EVP_DigestFinal_ex ends a context, so it runs on a copy and update can go on afterwards. An
// empty string means no digest could be made.
std::string Sha256::hex() const {
  std::unique_ptr<EVP_MD_CTX, MdFree> copy(EVP_MD_CTX_new());
  if (!copy || !ctx_->md || EVP_MD_CTX_copy_ex(copy.get(), ctx_->md.get()) != 1) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(copy.get(), digest, &len);
  return hex_of(digest, len);
}

dv::Expected<void> sha256_file_prefix(const std::string& path, std::uint64_t length, Sha256& digest) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return dv::unexpected("Dosya açılamadı (sha256): " + dv::folders::system_error_text(errno));
  std::vector<char> block(64 * 1024);
  while (length > 0) {
    // Never asks for more than is left, so no byte past the prefix enters the digest: a length of
    // 70000 is read as at most 65536 and then the rest.
    const ssize_t n = ::read(file.fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return dv::unexpected("Okuma hatası (sha256): " + dv::folders::system_error_text(errno));
    }
    // The file ended before LENGTH bytes. DIGEST already holds what was read, so after a failure
    // it no longer matches its earlier state.
    if (n == 0) return dv::unexpected(std::string("Okuma hatası (sha256): dosya beklenenden kısa"));
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
    length -= static_cast<std::uint64_t>(n);
  }
  return {};
}

dv::Expected<std::string> sha256_file(const std::string& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return dv::unexpected("Dosya açılamadı (sha256): " + dv::folders::system_error_text(errno));
  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  // Unlike Sha256, which shows a failed start only as an empty hex, this answers it as an error.
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
    return dv::unexpected(std::string("Okuma hatası (sha256): SHA-256 başlatılamadı"));
  std::vector<unsigned char> block(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(file.fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return dv::unexpected("Okuma hatası (sha256): " + dv::folders::system_error_text(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), block.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  return hex_of(digest, len);
}

}  // namespace dv::backup
