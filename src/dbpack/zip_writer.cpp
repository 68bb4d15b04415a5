/*
 * Builds a Deflate ZIP archive on a file descriptor. EntryStream gathers an entry's bytes into
 * blocks, has them deflated by shared workers and passes the results in order to a put function,
 * which writes to the archive or to a spool's memory or file. An entry written directly goes
 * through begin, write and end, and its header is overwritten once the sizes are known. A spooled
 * entry is deflated apart and appended whole behind a finished header. Both ways record an Entry,
 * from which finish writes the central directory, so the state's offset must match the file
 * position whenever an entry starts.
 */
#include "dbpack/zip_writer.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "dbpack/deflate_blocks.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"

namespace dv::dbpack {

namespace {

constexpr std::size_t kBlock = 1024 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kReservedExtraId = 0x7664;  // unassigned: readers skip it
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// The high byte of the "made by" version names the system, 3 for Unix, which makes readers take
// the mode below from the attributes.
constexpr std::uint16_t kUnix = 3 << 8;
// The Unix mode sits in the upper 16 bits of the external attributes; 0100000 marks a regular
// file.
constexpr std::uint32_t kMode0644 = 0100644u << 16;
constexpr std::size_t kLocalFixed = 30;
// Two bytes of id, two of length and 16 of data, room for two 64-bit sizes.
constexpr std::size_t kLocalExtra = 20;

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// A value that does not fit becomes 0xFFFFFFFF, which tells a reader to look in the ZIP64 field
// instead.
std::uint32_t clip32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

std::uint16_t name_flags(std::string_view name) {
  for (unsigned char c : name)
    if (c >= 0x80) return 1u << 11;  // the name is UTF-8
  return 0;
}

struct Entry {
  std::string name;
  std::uint16_t flags = 0;
  ZipEntryInfo info;
  std::uint64_t offset = 0;  // of its local header
};

// The length depends on the name alone, 30 + name + 20 bytes, so 55 for "a.sql". The end of an
// entry relies on this: it writes the final header over the first one, and a longer header would
// run into the data.
std::string local_header(const Entry& e) {
  const bool big = zip64_sizes_needed(e.info.size, e.info.compressed_size);
  std::string h;
  h.reserve(kLocalFixed + e.name.size() + kLocalExtra);
  put32(h, 0x04034b50);
  put16(h, big ? 45 : 20);
  put16(h, e.flags);
  put16(h, 8);
  put16(h, 0);
  put16(h, kDosDate);
  put32(h, e.info.crc);
  // In a local header both sizes move to the ZIP64 field together, even when only one of them is
  // too large.
  put32(h, big ? kMax32 : static_cast<std::uint32_t>(e.info.compressed_size));
  put32(h, big ? kMax32 : static_cast<std::uint32_t>(e.info.size));
  put16(h, static_cast<std::uint16_t>(e.name.size()));
  put16(h, static_cast<std::uint16_t>(kLocalExtra));
  h += e.name;
  put16(h, big ? kZip64ExtraId : kReservedExtraId);
  put16(h, 16);
  put64(h, big ? e.info.size : 0);
  put64(h, big ? e.info.compressed_size : 0);
  return h;
}

// The ZIP64 field here holds only the values that overflow, in the fixed order size, compressed
// size, offset; a reader tells which are present by the 32-bit fields that are all ones. An entry
// of 5 GiB deflated to 1 GiB at offset 0 has 8 bytes of values and an extra length of 12.
void central_header(std::string& out, const Entry& e) {
  std::string extra;
  if (e.info.size >= kMax32) put64(extra, e.info.size);
  if (e.info.compressed_size >= kMax32) put64(extra, e.info.compressed_size);
  if (zip64_offset_needed(e.offset)) put64(extra, e.offset);
  const std::uint16_t version = extra.empty() ? 20 : 45;
  put32(out, 0x02014b50);
  put16(out, kUnix | version);
  put16(out, version);
  put16(out, e.flags);
  put16(out, 8);
  put16(out, 0);
  put16(out, kDosDate);
  put32(out, e.info.crc);
  put32(out, clip32(e.info.compressed_size));
  put32(out, clip32(e.info.size));
  put16(out, static_cast<std::uint16_t>(e.name.size()));
  put16(out, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, kMode0644);
  put32(out, clip32(e.offset));
  out += e.name;
  if (!extra.empty()) {
    put16(out, kZip64ExtraId);
    put16(out, static_cast<std::uint16_t>(extra.size()));
    out += extra;
  }
}

}  // namespace

// The limit itself counts as too large because 0xFFFFFFFF is the ZIP64 mark: 4,294,967,294 is the
// largest size written plainly.
bool zip64_sizes_needed(std::uint64_t size, std::uint64_t compressed_size) {
  return size >= kMax32 || compressed_size >= kMax32;
}
bool zip64_offset_needed(std::uint64_t offset) { return offset >= kMax32; }
// The entry count has a 16-bit field whose mark is 65,535, so 65,534 entries still fit and one
// more needs the ZIP64 records.
bool zip64_end_needed(std::uint64_t entries, std::uint64_t directory_offset, std::uint64_t directory_size) {
  return entries >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32;
}

namespace {

// An entry's data through the deflater in blocks, each block's output
// handed to PUT in order as it is done: the one road of every entry's
// bytes, whether they go straight into the archive or into a spool.
class EntryStream {
 public:
  using Put = std::function<dv::Expected<void>(std::string_view)>;
  // in_flight is how many submitted blocks may wait before the submitting thread writes out the
  // oldest: with 4, the fifth one pending triggers a write. This bounds the memory of a long
  // entry.
  EntryStream(std::shared_ptr<DeflateWorkers> workers, std::size_t in_flight)
      : deflater_(std::move(workers)), in_flight_(in_flight) {}

  void start() {
    info_ = ZipEntryInfo{};
    info_.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  }
  const ZipEntryInfo& info() const { return info_; }

  // A block is submitted as soon as it is full, so an entry of exactly 1 MiB sends one full block
  // here and an empty last one from end. The size grows as bytes are accepted, but the CRC and
  // compressed size only as blocks come back, so info is final only after end succeeds.
  dv::Expected<void> write(std::string_view bytes, const Put& put) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kBlock - block_.size());
      block_.append(bytes.data(), n);
      bytes.remove_prefix(n);
      info_.size += n;
      if (block_.size() == kBlock) {
        auto r = submit(false, put);
        if (!r) return r;
      }
    }
    return {};
  }
  dv::Expected<void> end(const Put& put) { return submit(true, put); }

  // Forgets the blocks of the entry.
  void clear() {
    // Blocks still pending belong to the dropped entry; left here, their output would come out as
    // the start of the next one.
    deflater_.clear();
    block_ = std::string();
    tail_ = std::string();
  }

 private:
  // Writes out the oldest block.
  dv::Expected<void> take_one(const Put& put) {
    DeflatedBlock b = deflater_.next();
    if (!b.error.empty()) return dv::unexpected("Deflate: " + b.error);
    // Each block carries a CRC of its own bytes alone. Combining needs the blocks in order and the
    // length of the one added.
    info_.crc = static_cast<std::uint32_t>(crc32_combine(info_.crc, b.crc, static_cast<z_off_t>(b.size)));
    info_.compressed_size += b.data.size();
    auto w = put(b.data);
    // Buffers are recycled only after put has read the data. Small ones are let go, and at most
    // in_flight are kept on each side, so the spares stay bounded.
    if (b.input.capacity() >= kBlock && spare_in_.size() < in_flight_) spare_in_.push_back(std::move(b.input));
    if (b.data.capacity() >= kBlock && spare_out_.size() < in_flight_) spare_out_.push_back(std::move(b.data));
    return w;
  }

  static std::string take_spare(std::vector<std::string>& spares) {
    if (spares.empty()) return {};
    std::string s = std::move(spares.back());
    spares.pop_back();
    return s;
  }

  // The block goes out with the tail of the one before it, and its own tail is copied first
  // because the move below empties it. The last block leaves no tail, so the next entry starts
  // without a dictionary from this one.
  dv::Expected<void> submit(bool last, const Put& put) {
    std::string next_tail;
    if (!last) {
      const std::size_t keep = std::min(kWindow, block_.size());
      next_tail.assign(block_, block_.size() - keep, keep);
    }
    deflater_.submit(std::move(block_), std::move(tail_), last, last ? std::string() : take_spare(spare_out_));
    // Most entries are small: only one that has filled a block gets room
    // for the next at once.
    block_ = last ? std::string() : take_spare(spare_in_);
    // A spare still holds old bytes; clearing drops them and keeps the capacity.
    block_.clear();
    if (!last) block_.reserve(kBlock);
    tail_ = std::move(next_tail);
    // The last block drains everything, so the entry's data is fully put and its totals complete
    // on return; earlier ones drain only down to in_flight.
    while (deflater_.pending() > (last ? 0 : in_flight_)) {
      auto r = take_one(put);
      if (!r) return r;
    }
    return {};
  }

  BlockDeflater deflater_;
  std::size_t in_flight_;
  ZipEntryInfo info_;
  std::string block_;
  std::string tail_;  // the last 32 KiB before the current block
  // Buffers of blocks written out, taken again by the next ones: a fresh
  // megabyte costs its page faults each time.
  std::vector<std::string> spare_in_;
  std::vector<std::string> spare_out_;
};

// What the spools of one archive may hold in memory together; past it a
// spool goes on in a file.
struct SpoolBudget {
  std::atomic<std::size_t> left;
  explicit SpoolBudget(std::size_t bytes) : left(bytes) {}
  // Takes all of n or nothing: with 10 bytes left, asking for 16 leaves the 10 for others. A
  // failed exchange reloads now, so the test runs again on the current value when several spools
  // compete.
  bool take(std::size_t n) {
    std::size_t now = left.load();
    while (now >= n)
      if (left.compare_exchange_weak(now, now - n)) return true;
    return false;
  }
  void give(std::size_t n) { left += n; }
};

dv::Expected<void> write_fd(int fd, std::string_view bytes) {
  if (!dv::folders::write_all(fd, bytes)) return dv::unexpected(dv::folders::system_error_text(errno));
  return {};
}

}  // namespace

struct ZipSpool::State {
  EntryStream stream;
  std::string folder;  // where a spilled spool's file goes
  // Shared with the writer and its other spools, so the budget outlives whichever of them goes
  // first.
  std::shared_ptr<SpoolBudget> budget;
  std::string memory;
  std::size_t held = 0;  // of the budget
  // Negative while the data is in memory. Once a spool has a file it stays there and takes no more
  // of the budget.
  int fd = -1;           // unlinked: nothing stays if the process dies
  bool ended = false;

  State(std::shared_ptr<DeflateWorkers> workers, std::size_t in_flight, std::string dir,
        std::shared_ptr<SpoolBudget> b)
      : stream(std::move(workers), in_flight), folder(std::move(dir)), budget(std::move(b)) {
    stream.start();
  }
  ~State() {
    if (fd >= 0) ::close(fd);
    budget->give(held);
  }

  dv::Expected<void> spill() {
    // Opened for reading as well, since copy_spool reads the data back through the same
    // descriptor.
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A file system without unnamed files: a named one, unlinked at once.
      std::string path = folder + "/.dbpack-spool-XXXXXX";
      fd = dv::folders::open_new_temporary(path);
      if (fd < 0) return dv::unexpected(dv::folders::system_error_text(errno));
      ::unlink(path.c_str());
    }
    auto w = write_fd(fd, memory);
    // Swapping with an empty string frees the allocation, where clear would keep it. The budget is
    // given back only afterwards, and also when the write failed.
    std::string().swap(memory);
    budget->give(held);
    held = 0;
    return w;
  }

  // The chunk that no longer fits follows the spilled memory into the file, so the order of the
  // bytes holds.
  dv::Expected<void> put(std::string_view bytes) {
    if (fd < 0 && budget->take(bytes.size())) {
      held += bytes.size();
      memory.append(bytes);
      return {};
    }
    if (fd < 0)
      if (auto s = spill(); !s) return s;
    return write_fd(fd, bytes);
  }
  EntryStream::Put putter() {
    return [this](std::string_view b) { return put(b); };
  }
};

ZipSpool::ZipSpool(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipSpool::ZipSpool(ZipSpool&&) noexcept = default;
ZipSpool& ZipSpool::operator=(ZipSpool&&) noexcept = default;
ZipSpool::~ZipSpool() = default;

dv::Expected<void> ZipSpool::write(std::string_view bytes) {
  if (!state_ || state_->ended) return dv::unexpected(std::string("Açık arşiv girdisi yok"));
  return state_->stream.write(bytes, state_->putter());
}

dv::Expected<ZipEntryInfo> ZipSpool::end() {
  if (!state_ || state_->ended) return dv::unexpected(std::string("Açık arşiv girdisi yok"));
  auto r = state_->stream.end(state_->putter());
  if (!r) return dv::unexpected(std::move(r).error());
  // The stream has drained by now, so the info returned here is what append later puts in the
  // header.
  state_->ended = true;
  return state_->stream.info();
}

namespace {

// The spool's bytes onto FD where it stands: from memory, or copied in the
// kernel from its file.
dv::Expected<void> copy_spool(ZipSpool::State& spool, int fd) {
  // The spool must have ended: until then compressed_size leaves out blocks still pending.
  if (spool.fd < 0) return write_fd(fd, spool.memory);
  off_t at = 0;
  std::uint64_t left = spool.stream.info().compressed_size;
  while (left > 0) {
    // The source is read at its own offset, at, while the archive's position moves with the bytes
    // written.
    const ssize_t n = ::copy_file_range(spool.fd, &at, fd, nullptr, left, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero or an error only ends this way of copying; at and left stand where it stopped, and the
    // loop below goes on from there.
    if (n <= 0) break;
    left -= static_cast<std::uint64_t>(n);
  }
  // What the kernel would not copy (another file system, an old kernel)
  // goes through a buffer.
  std::string buffer(std::min<std::uint64_t>(left, kBlock), '\0');
  while (left > 0) {
    const ssize_t n = ::pread(spool.fd, buffer.data(), std::min<std::uint64_t>(left, buffer.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dv::unexpected(dv::folders::system_error_text(errno));
    // The file ended before the bytes the header promises, which is an error and not a short
    // entry.
    if (n == 0) return dv::unexpected(dv::folders::system_error_text(EIO));
    if (auto w = write_fd(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w) return w;
    at += n;
    left -= static_cast<std::uint64_t>(n);
  }
  return {};
}

}  // namespace

struct ZipWriter::State {
  int fd = -1;
  std::uint64_t offset = 0;  // where the next byte goes
  std::vector<Entry> entries;
  std::unordered_set<std::string> names;
  std::shared_ptr<DeflateWorkers> workers;
  std::size_t in_flight;
  EntryStream stream;
  std::shared_ptr<SpoolBudget> budget;
  std::optional<std::string> broken;  // the file write that failed

  bool open = false;
  Entry current;

  // Two blocks in flight for each thread, so 8 threads allow 16 blocks of 1 MiB. Members are
  // initialised in the order they are declared, so workers and in_flight must stay declared before
  // stream, which uses them.
  State(unsigned threads, std::size_t spool_memory)
      : workers(start_deflate_workers(threads)),
        in_flight(2 * std::max(1u, threads)),
        stream(workers, in_flight),
        budget(std::make_shared<SpoolBudget>(spool_memory)) {}
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // The failure is remembered: put and refuse answer with it until a cut takes the file back to
  // the entry's start.
  dv::Expected<void> fail(int err) {
    broken = dv::folders::system_error_text(err);
    return dv::unexpected(*broken);
  }

  dv::Expected<void> put(std::string_view bytes) {
    if (broken) return dv::unexpected(*broken);
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (n == 0) return fail(EIO);
      bytes.remove_prefix(static_cast<std::size_t>(n));
      // Counted for each partial write, so that offset is right even when a later round fails.
      offset += static_cast<std::uint64_t>(n);
    }
    return {};
  }
  EntryStream::Put putter() {
    return [this](std::string_view b) { return put(b); };
  }

  // Writes at a given place without moving the file position or offset, so the next entry still
  // starts behind the data.
  dv::Expected<void> pwrite_all(std::string_view bytes, std::uint64_t at) {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (n == 0) return fail(EIO);
      bytes.remove_prefix(static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  // A new entry may start: why not, if it may not.
  std::optional<std::string> refuse(std::string_view name) const {
    if (broken) return *broken;
    if (open) return std::string("Önceki arşiv girdisi kapatılmadı");
    // The headers store the name's length in 16 bits.
    if (name.size() > kMax16) return std::string("Dosya adı çok uzun");
    if (names.contains(std::string(name))) return std::string("Duplicate filename");
    return std::nullopt;
  }
  // Must run before the header is put, because the entry's offset is where the file stands now.
  void start(std::string_view name, const ZipEntryInfo& info) {
    current = Entry{};
    current.name = std::string(name);
    current.flags = name_flags(name);
    current.offset = offset;
    current.info = info;
  }
  // Only here is the name taken and the entry listed for the central directory, so a cut entry
  // leaves nothing in either.
  void close_entry() {
    open = false;
    names.insert(current.name);
    entries.push_back(current);
  }

  void cut() {
    if (!open) return;
    stream.clear();
    open = false;
    // Truncating does not move the file position; without the seek the next write would leave a
    // hole of zeros.
    if (::ftruncate(fd, static_cast<off_t>(current.offset)) != 0 ||
        ::lseek(fd, static_cast<off_t>(current.offset), SEEK_SET) < 0) {
      if (!broken) broken = dv::folders::system_error_text(errno);
      return;
    }
    // A write that failed (a full disk) left nothing past the cut.
    broken.reset();
    offset = current.offset;
  }

  dv::Expected<void> finish() {
    // An entry still open has no final header, so it is dropped before the directory is written.
    cut();
    std::string dir;
    for (const auto& e : entries) central_header(dir, e);
    const std::uint64_t dir_offset = offset;
    const std::uint64_t count = entries.size();
    std::string end;
    // The ZIP64 record and its locator stand before the ordinary end record, which is written in
    // either case. A small archive gets just the 22 bytes of the latter.
    if (zip64_end_needed(count, dir_offset, dir.size())) {
      const std::uint64_t record_offset = dir_offset + dir.size();
      put32(end, 0x06064b50);
      // The record's size without its own signature and size field: 56 - 12.
      put64(end, 44);
      put16(end, kUnix | 45);
      put16(end, 45);
      put32(end, 0);
      put32(end, 0);
      put64(end, count);
      put64(end, count);
      put64(end, dir.size());
      put64(end, dir_offset);
      put32(end, 0x07064b50);
      put32(end, 0);
      // The locator gives the record's position, directly behind the directory, since a reader
      // finds these records from the end of the file.
      put64(end, record_offset);
      put32(end, 1);
    }
    const std::uint16_t count16 = count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count);
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count16);
    put16(end, count16);
    put32(end, clip32(dir.size()));
    put32(end, clip32(dir_offset));
    put16(end, 0);
    auto w = put(dir);
    if (w) w = put(end);
    if (!w) return w;
    // Flushed before the close, so that a disk error is still reported to the caller.
    if (::fsync(fd) != 0) return fail(errno);
    // The descriptor is given up before the close, so the destructor does not close it a second
    // time.
    const int f = std::exchange(fd, -1);
    // On Linux the descriptor is gone even after EINTR, so the close is neither repeated nor
    // counted as failed.
    if (::close(f) != 0 && errno != EINTR) return fail(errno);
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because deleting the state needs its complete type.
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

ZipWriter::~ZipWriter() {
  if (state_) (void)state_->finish();  // a partial archive stays readable; nobody hears of a failure
}

dv::Expected<ZipWriter> ZipWriter::open(int fd, unsigned threads, std::size_t spool_memory) {
  auto s = std::make_unique<State>(threads == 0 ? default_deflate_threads() : threads, spool_memory);
  // Handed over before anything can fail, so FD is closed on the error return too.
  s->fd = fd;
  // This also refuses a descriptor that cannot seek, such as a pipe, as end and cut need to go
  // back. With 100 bytes already before it, the first entry is recorded at offset 100.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return dv::unexpected(dv::folders::system_error_text(errno));
  s->offset = static_cast<std::uint64_t>(at);
  return ZipWriter(std::move(s));
}

std::uint64_t ZipWriter::entry_count() const { return state_ ? state_->entries.size() : 0; }

dv::Expected<void> ZipWriter::begin(std::string_view name) {
  if (!state_) return dv::unexpected(std::string("ZIP yazıcısı kapalı"));
  State& s = *state_;
  if (auto no = s.refuse(name)) return dv::unexpected(std::move(*no));
  s.stream.start();
  s.start(name, s.stream.info());
  // The CRC and sizes are still zero here; the header only holds the place until end.
  auto w = s.put(local_header(s.current));
  if (!w) return w;
  s.open = true;
  return {};
}

dv::Expected<void> ZipWriter::write(std::string_view bytes) {
  if (!state_ || !state_->open) return dv::unexpected(std::string("Açık arşiv girdisi yok"));
  return state_->stream.write(bytes, state_->putter());
}

dv::Expected<ZipEntryInfo> ZipWriter::end() {
  if (!state_ || !state_->open) return dv::unexpected(std::string("Açık arşiv girdisi yok"));
  State& s = *state_;
  auto r = s.stream.end(s.putter());
  // Read only after the stream's end, which adds the last blocks to the CRC and compressed size.
  s.current.info = s.stream.info();
  if (r) r = s.pwrite_all(local_header(s.current), s.current.offset);
  // On failure the entry stays open, so a new one is refused until cut drops it.
  if (!r) return dv::unexpected(std::move(r).error());
  s.close_entry();
  return s.current.info;
}

ZipSpool ZipWriter::spool(std::string folder) const {
  const State& s = *state_;
  return ZipSpool(std::make_unique<ZipSpool::State>(s.workers, s.in_flight, std::move(folder), s.budget));
}

// The spool is taken by value, so its memory, budget share and file are released on return, also
// when the name is refused.
dv::Expected<ZipEntryInfo> ZipWriter::append(std::string_view name, ZipSpool spool) {
  if (!state_) return dv::unexpected(std::string("ZIP yazıcısı kapalı"));
  State& s = *state_;
  if (!spool.state_) return dv::unexpected(std::string("Açık arşiv girdisi yok"));
  if (auto no = s.refuse(name)) return dv::unexpected(std::move(*no));
  if (!spool.state_->ended)
    if (auto e = spool.end(); !e) return dv::unexpected(std::move(e).error());
  // The header the entry would have ended with, then its data as it was
  // deflated: the same bytes as the entry written here.
  s.start(name, spool.state_->stream.info());
  // Set before the header is put, so that the cut below also removes a header written in part.
  s.open = true;
  auto w = s.put(local_header(s.current));
  if (w) w = copy_spool(*spool.state_, s.fd);
  // copy_spool writes past put and leaves offset alone, so the data is added once it is all there.
  if (w) s.offset += s.current.info.compressed_size;
  if (!w) {
    cut();
    return dv::unexpected(std::move(w).error());
  }
  s.close_entry();
  return s.current.info;
}

void ZipWriter::cut() {
  if (state_) state_->cut();
}

dv::Expected<void> ZipWriter::finish() {
  if (!state_) return dv::unexpected(std::string("ZIP yazıcısı kapalı"));
  // Taking the state out closes the writer even if finishing fails, and keeps the destructor from
  // finishing again.
  std::unique_ptr<State> s = std::move(state_);
  return s->finish();
}

}  // namespace dv::dbpack
