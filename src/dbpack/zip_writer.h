// A streaming ZIP writer on zlib. Every entry is Deflate at level 6, dated
// 1980-01-01 00:00, made on Unix with mode 0644, without comments, directory
// entries, encryption or data descriptors: the CRC and sizes are written
// back into the local header when the entry ends. An entry's data is
// compressed on worker threads in 1 MiB blocks, each primed with the 32 KiB
// before it and ended on a byte boundary, so that the bytes are the same
// whatever the number of threads. ZIP64 records appear only where a value
// does not fit: an entry of 4 GiB or more, an offset past 4 GiB, or more
// than 65,534 entries.
//
// Every local header carries a 20-byte extra field of an unassigned id that
// readers skip; an entry that reaches 4 GiB turns it into the ZIP64 sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::dbpack {

struct ZipEntryInfo {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;             // uncompressed
  std::uint64_t compressed_size = 0;
};

// Whether an entry, or the end records, need ZIP64 fields: pure functions
// of the values, kept apart so that their limits can be tested without
// writing gigabytes.
bool zip64_sizes_needed(std::uint64_t size, std::uint64_t compressed_size);
bool zip64_offset_needed(std::uint64_t offset);
bool zip64_end_needed(std::uint64_t entries, std::uint64_t directory_offset, std::uint64_t directory_size);

class ZipWriter;

// An entry's data deflated apart from its archive, exactly as the archive
// would deflate it, to be put in whole later (ZipWriter::append): so that
// entries can be made side by side and still stand in their order. It is
// held in memory while the archive's spools together stay within their
// bound, then in an unnamed file. Used from one thread at a time.
class ZipSpool {
 public:
  ZipSpool(ZipSpool&&) noexcept;
  ZipSpool& operator=(ZipSpool&&) noexcept;
  ~ZipSpool();

  dv::Expected<void> write(std::string_view bytes);
  dv::Expected<ZipEntryInfo> end();

  struct State;

 private:
  friend class ZipWriter;
  explicit ZipSpool(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ZipWriter {
 public:
  // What the spools of one archive hold in memory together by default.
  static constexpr std::size_t kSpoolMemory = 64 * 1024 * 1024;

  // Writes the archive to FD from its current position on (what stands
  // before it is kept and counted in the offsets); the writer owns FD.
  // THREADS 0: one per usable core, at most 8.
  static dv::Expected<ZipWriter> open(int fd, unsigned threads = 0, std::size_t spool_memory = kSpoolMemory);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  // Without finish: an open entry is cut off and the entries before it are
  // closed as a readable archive.
  ~ZipWriter();

  // Starts an entry; a name already written is refused ("Duplicate
  // filename"), and so is a second entry while one is open.
  dv::Expected<void> begin(std::string_view name);
  dv::Expected<void> write(std::string_view bytes);
  dv::Expected<ZipEntryInfo> end();
  // Drops the open entry: the file is cut back to where it began, and its
  // name may be written again.
  void cut();

  // A spool deflating on the archive's threads; one that outgrows memory
  // goes on in FOLDER. Safe from any thread while the writer is open.
  ZipSpool spool(std::string folder) const;
  // SPOOL as the next entry under NAME, ended here if it was not (refused
  // as begin refuses).
  dv::Expected<ZipEntryInfo> append(std::string_view name, ZipSpool spool);

  // The central directory and the end records; the file is flushed to disk
  // and closed. The writer is closed afterwards whatever happens.
  dv::Expected<void> finish();

  std::uint64_t entry_count() const;

  struct State;

 private:
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace dv::dbpack
