/*
 * Finds where the database pages lie in an open file. A raw data file is taken whole; otherwise
 * find_data_region alternates between two levels, blocks that announce their first stream and the
 * streams that follow, until an MQDA stream turns up. Both levels check a header's XOR checksum
 * before using its lengths, and the position only moves forward, so the walk ends. Window serves
 * the header reads from one shared buffer.
 */
#include "bak/mtf_scan.h"

#include <array>
#include <cstring>
#include <string_view>

#include "bak/bak_reader.h"
#include "bak/page.h"

namespace dv::bak {
namespace {

constexpr std::uint64_t kBlockHeader = 52;
constexpr std::uint64_t kStreamHeader = 22;
constexpr std::uint64_t kRawFileMinimum = 10 * kPageSize;

constexpr std::array<std::string_view, 10> kDescriptorBlocks = {"TAPE", "SSET", "VOLB", "DIRB", "FILE",
                                                                "CFIL", "ESPB", "ESET", "EOTM", "SFMB"};

// Small header reads through one 8 KiB window of the file: the scan steps
// through a file in 4- and 512-byte moves.
class Window {
 public:
  Window(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  // The pointer holds only until the next call, which may refill the buffer. N may not exceed the
  // 8 KiB window. Null means the read failed or too few bytes were left.
  const std::uint8_t* at(std::uint64_t offset, std::size_t n) {
    if (!(valid_ && offset >= start_ && offset - start_ + n <= length_)) {
      const std::uint64_t left = size_ - offset;  // callers keep offset + n below the size
      length_ = left < kPageSize ? static_cast<std::size_t>(left) : kPageSize;
      start_ = offset;
      valid_ = read_at(fd_, buffer_.data(), length_, offset);
      if (!valid_ || length_ < n) return nullptr;
    }
    return buffer_.data() + (offset - start_);
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
  bool valid_ = false;
  PageBytes buffer_{};
};

// The checksum word follows the words it covers: 25 words fill bytes 0 to 49 of a block header and
// the sum sits at 50, while a stream header has 10 words and its sum at 20.
bool xor_matches(const std::uint8_t* h, std::size_t words) {
  std::uint16_t x = 0;
  for (std::size_t i = 0; i < words; ++i) x ^= le16(h + 2 * i);
  return x == le16(h + 2 * words);
}

bool is_descriptor(const std::uint8_t* id) {
  const std::string_view s(reinterpret_cast<const char*>(id), 4);
  for (auto d : kDescriptorBlocks)
    if (s == d) return true;
  return false;
}

bool is_raw_data_file(Window& w, std::uint64_t size) {
  if (size < kRawFileMinimum) return false;
  const std::uint8_t* h = w.at(0, kPageHeaderSize);
  return h != nullptr && (h[0] == 1 || h[0] == 15);
}

}  // namespace

Expected<DataRegion> find_data_region(int fd, std::uint64_t size) {
  Window w(fd, size);
  if (is_raw_data_file(w, size)) return DataRegion{0, size};
  auto not_found = [] { return unexpected(std::string(kNoDatabaseStream)); };
  std::uint64_t pos = 0;
  for (;;) {
    // Block level. Every return here is at a later position than the last.
    if (pos >= size || size - pos <= kBlockHeader) return not_found();
    const std::uint8_t* b = w.at(pos, kBlockHeader);
    if (b == nullptr) return not_found();
    const std::uint16_t first_stream = le16(b + 8);
    if (!xor_matches(b, 25) || first_stream == 0) {
      // Without a valid header the search resumes at the next 512-byte boundary: 700 goes to 1024,
      // and 1024 itself to 1536.
      pos = (pos / 512) * 512 + 512;
      if (pos >= size) return not_found();
      continue;
    }
    std::uint64_t p = pos + first_stream;
    if (p >= size) return not_found();
    for (;;) {
      // Stream level.
      if (size - p <= kStreamHeader) break;
      const std::uint8_t* s = w.at(p, kStreamHeader);
      // A descriptor name means the next block has begun; the block level reads it again from the
      // same position.
      if (s == nullptr || is_descriptor(s)) break;
      if (!xor_matches(s, 10)) {
        p += 4;
        break;
      }
      const std::uint64_t d = p + kStreamHeader;
      const std::uint64_t length = le64(s + 8);
      // The pages start two bytes into the stream's data, so a length of at least 3 leaves
      // something to read.
      if (std::memcmp(s, "MQDA", 4) == 0 && length >= 3) return DataRegion{d + 2, length - 2};
      // The next header starts at the 4-byte boundary after the data.
      if (length > size - d) {
        p = d;
        break;
      }
      // With data at 1022 and a length of 5, the end at 1027 rounds up to 1028.
      const std::uint64_t n = (d + length + 3) / 4 * 4;
      if (n <= p || n >= size) {
        p = d;
        break;
      }
      // A SPAD stream closes the list, and what follows it is read as a block.
      if (std::memcmp(s, "SPAD", 4) == 0) {
        p = n;
        break;
      }
      p = n;
    }
    pos = p;
  }
}

}  // namespace dv::bak
