// The output file of one backup with its encoder: a gzip member (raw Deflate
// at level 6 between the fixed header and the CRC-32 trailer), one zstd frame
// at the library's default level, or the bytes as given. Memory stays bounded
// by a 32 KiB output buffer and the encoder's state, whatever the size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "backup/backup_options.h"
#include "core/expected.h"

namespace dv::backup {

class Sha256;

class BackupWriter {
 public:
  // Creates PATH, or empties the file there, and starts the encoder. With a
  // DIGEST every byte put into the file is added to it too (it must outlive
  // the writer).
  static dv::Expected<BackupWriter> create(const std::string& path, BackupCompression compression,
                                           Sha256* digest = nullptr);
  // Opens an existing PATH for appending and starts a new encoder, so that a
  // new gzip member or zstd frame follows the bytes already there.
  static dv::Expected<BackupWriter> reopen(const std::string& path, BackupCompression compression,
                                           Sha256* digest = nullptr);

  BackupWriter(BackupWriter&&) noexcept;
  BackupWriter& operator=(BackupWriter&&) noexcept;
  ~BackupWriter();  // closes the file; what it holds then is unspecified

  // The block's length (uncompressed), once it is all consumed.
  dv::Expected<std::uint64_t> write(std::string_view bytes);
  // Ends the encoder, closes the file and answers its size; the writer is
  // closed afterwards whatever happens.
  dv::Expected<std::uint64_t> finish();

  struct State;

 private:
  explicit BackupWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;  // null: closed
};

}  // namespace dv::backup
