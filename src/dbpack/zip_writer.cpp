#include "dbpack/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "dbpack/deflate_blocks.h"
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
constexpr std::uint16_t kUnix = 3 << 8;
constexpr std::uint32_t kMode0644 = 0100644u << 16;
constexpr std::size_t kLocalFixed = 30;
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

bool zip64_sizes_needed(std::uint64_t size, std::uint64_t compressed_size) {
  return size >= kMax32 || compressed_size >= kMax32;
}
bool zip64_offset_needed(std::uint64_t offset) { return offset >= kMax32; }
bool zip64_end_needed(std::uint64_t entries, std::uint64_t directory_offset, std::uint64_t directory_size) {
  return entries >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32;
}

struct ZipWriter::State {
  int fd = -1;
  std::uint64_t offset = 0;  // where the next byte goes
  std::vector<Entry> entries;
  std::unordered_set<std::string> names;
  BlockDeflater deflater;
  std::size_t in_flight;
  std::optional<std::string> broken;  // the file write that failed

  bool open = false;
  Entry current;
  std::string block;
  std::string tail;  // the last 32 KiB before the current block
  // Buffers of blocks written out, taken again by the next ones: a fresh
  // megabyte costs its page faults each time.
  std::vector<std::string> spare_in;
  std::vector<std::string> spare_out;

  explicit State(unsigned threads) : deflater(threads), in_flight(2 * deflater.threads()) {}
  ~State() {
    if (fd >= 0) ::close(fd);
  }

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
      offset += static_cast<std::uint64_t>(n);
    }
    return {};
  }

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

  // Writes out the oldest block.
  dv::Expected<void> take_one() {
    DeflatedBlock b = deflater.next();
    if (!b.error.empty()) return dv::unexpected("Deflate: " + b.error);
    current.info.crc = static_cast<std::uint32_t>(crc32_combine(current.info.crc, b.crc, static_cast<z_off_t>(b.size)));
    current.info.compressed_size += b.data.size();
    auto w = put(b.data);
    if (b.input.capacity() >= kBlock && spare_in.size() < in_flight) spare_in.push_back(std::move(b.input));
    if (b.data.capacity() >= kBlock && spare_out.size() < in_flight) spare_out.push_back(std::move(b.data));
    return w;
  }

  static std::string take_spare(std::vector<std::string>& spares) {
    if (spares.empty()) return {};
    std::string s = std::move(spares.back());
    spares.pop_back();
    return s;
  }

  dv::Expected<void> submit(bool last) {
    std::string next_tail;
    if (!last) {
      const std::size_t keep = std::min(kWindow, block.size());
      next_tail.assign(block, block.size() - keep, keep);
    }
    deflater.submit(std::move(block), std::move(tail), last, last ? std::string() : take_spare(spare_out));
    // Most entries are small: only one that has filled a block gets room
    // for the next at once.
    block = last ? std::string() : take_spare(spare_in);
    block.clear();
    if (!last) block.reserve(kBlock);
    tail = std::move(next_tail);
    while (deflater.pending() > (last ? 0 : in_flight)) {
      auto r = take_one();
      if (!r) return r;
    }
    return {};
  }

  void cut() {
    if (!open) return;
    deflater.clear();
    open = false;
    block = std::string();
    tail = std::string();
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
    cut();
    std::string dir;
    for (const auto& e : entries) central_header(dir, e);
    const std::uint64_t dir_offset = offset;
    const std::uint64_t count = entries.size();
    std::string end;
    if (zip64_end_needed(count, dir_offset, dir.size())) {
      const std::uint64_t record_offset = dir_offset + dir.size();
      put32(end, 0x06064b50);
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
    if (::fsync(fd) != 0) return fail(errno);
    const int f = std::exchange(fd, -1);
    if (::close(f) != 0 && errno != EINTR) return fail(errno);
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

ZipWriter::~ZipWriter() {
  if (state_) (void)state_->finish();  // a partial archive stays readable; nobody hears of a failure
}

dv::Expected<ZipWriter> ZipWriter::open(int fd, unsigned threads) {
  auto s = std::make_unique<State>(threads == 0 ? default_deflate_threads() : threads);
  s->fd = fd;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return dv::unexpected(dv::folders::system_error_text(errno));
  s->offset = static_cast<std::uint64_t>(at);
  return ZipWriter(std::move(s));
}

std::uint64_t ZipWriter::entry_count() const { return state_ ? state_->entries.size() : 0; }

dv::Expected<void> ZipWriter::begin(std::string_view name) {
  if (!state_) return dv::unexpected(std::string("ZIP yazıcısı kapalı"));
  State& s = *state_;
  if (s.broken) return dv::unexpected(*s.broken);
  if (s.open) return dv::unexpected(std::string("Önceki arşiv girdisi kapatılmadı"));
  if (name.size() > kMax16) return dv::unexpected(std::string("Dosya adı çok uzun"));
  if (s.names.contains(std::string(name))) return dv::unexpected(std::string("Duplicate filename"));
  s.current = Entry{};
  s.current.name = std::string(name);
  s.current.flags = name_flags(name);
  s.current.offset = s.offset;
  s.current.info.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  auto w = s.put(local_header(s.current));
  if (!w) return w;
  s.open = true;
  return {};
}

dv::Expected<void> ZipWriter::write(std::string_view bytes) {
  if (!state_ || !state_->open) return dv::unexpected(std::string("Açık arşiv girdisi yok"));
  State& s = *state_;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kBlock - s.block.size());
    s.block.append(bytes.data(), n);
    bytes.remove_prefix(n);
    s.current.info.size += n;
    if (s.block.size() == kBlock) {
      auto r = s.submit(false);
      if (!r) return r;
    }
  }
  return {};
}

dv::Expected<ZipEntryInfo> ZipWriter::end() {
  if (!state_ || !state_->open) return dv::unexpected(std::string("Açık arşiv girdisi yok"));
  State& s = *state_;
  auto r = s.submit(true);
  if (r) r = s.pwrite_all(local_header(s.current), s.current.offset);
  if (!r) return dv::unexpected(std::move(r).error());
  s.open = false;
  s.names.insert(s.current.name);
  s.entries.push_back(s.current);
  return s.current.info;
}

void ZipWriter::cut() {
  if (state_) state_->cut();
}

dv::Expected<void> ZipWriter::finish() {
  if (!state_) return dv::unexpected(std::string("ZIP yazıcısı kapalı"));
  std::unique_ptr<State> s = std::move(state_);
  return s->finish();
}

}  // namespace dv::dbpack
