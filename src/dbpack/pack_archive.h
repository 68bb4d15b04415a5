// A pack opened for reading through libzip. Members are looked up by their
// exact stored name and read into memory or streamed; nothing is extracted
// and no name is ever joined to a path. Every read ends with the ZIP
// reader's CRC check and stops at the member's declared size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"

struct zip;

namespace dv::dbpack {

// JSON members larger than this are refused before they are read.
inline constexpr std::uint64_t kJsonMemberLimit = 64ull << 20;

class PackArchive {
 public:
  // "Paket dosyası açılamadı: {}" (the system's text) or "Geçersiz .dbpack
  // ZIP arşivi: {}" (the ZIP reader's text).
  static dv::Expected<PackArchive> open(const std::string& path);

  // Another reader of the same open file, for reading members on another
  // thread: whatever happens to the path since, it reads the bytes this one
  // reads. Each reader is used by one thread at a time.
  dv::Expected<PackArchive> reader() const;

  PackArchive(PackArchive&&) noexcept;
  PackArchive& operator=(PackArchive&&) noexcept;
  ~PackArchive();

  // Entries of the central directory.
  std::uint64_t entry_count() const;
  // The file's size on disk when it was opened; 0 when unknown.
  std::uint64_t file_size() const;
  // The uncompressed size the archive declares; none when absent.
  std::optional<std::uint64_t> declared_size(const std::string& name) const;

  // The member whole as UTF-8 text: "Arşivde '{}' bulunamadı: {}" or
  // "'{}' okunamadı: {}" ("Invalid checksum", "stream did not contain valid
  // UTF-8", the size limit, the inflater's text).
  dv::Expected<std::string> read_text(const std::string& name, std::uint64_t limit = kJsonMemberLimit) const;

  // The member's bytes handed to SINK in pieces as they inflate, with the
  // same texts; SINK's own refusal ends the read with that text alone.
  using Sink = std::function<dv::Expected<void>(std::string_view bytes)>;
  dv::Expected<void> stream(const std::string& name, const Sink& sink) const;

 private:
  struct Closer {
    void operator()(zip* z) const;
  };
  struct OpenFile;
  PackArchive(std::shared_ptr<const OpenFile> file, std::unique_ptr<zip, Closer> z);
  static dv::Expected<PackArchive> over(std::shared_ptr<const OpenFile> file);

  std::shared_ptr<const OpenFile> file_;
  std::unique_ptr<zip, Closer> zip_;
};

}  // namespace dv::dbpack
