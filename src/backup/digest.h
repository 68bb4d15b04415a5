// The SHA-256 of a finished backup file, as its manifest records it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::backup {

// A running SHA-256: bytes are added as they are written, and the digest of
// what came so far can be read at any point without ending it.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // 64 lowercase hexadecimal characters.
  std::string hex() const;

 private:
  struct Ctx;
  Ctx* ctx_;
};

// Adds the first LENGTH bytes of PATH to DIGEST; fails when the file is
// shorter or cannot be read.
dv::Expected<void> sha256_file_prefix(const std::string& path, std::uint64_t length, Sha256& digest);

// 64 lowercase hexadecimal characters; the file is read in 64 KiB blocks.
dv::Expected<std::string> sha256_file(const std::string& path);

}  // namespace dv::backup
