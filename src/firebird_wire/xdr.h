// XDR encoding of packets: big-endian words, padded opaques. The reader
// throws WireFault internally; the reply loop turns it back into a result.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "firebird_wire/wire_error.h"

namespace dv::firebird_wire {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// The view borrows the characters and copies nothing, so the text must outlive it; a view of a
// temporary string dangles after the full expression.
inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Does not derive from std::exception, so a handler for that type lets it pass; a catch must name
// WireFault.
struct WireFault {
  FirebirdError error;
};
[[noreturn]] inline void throw_fault(FirebirdError e) { throw WireFault{std::move(e)}; }
[[noreturn]] inline void throw_missing() { throw_fault(FirebirdError::other(kMissingBytes)); }
[[noreturn]] inline void throw_other(std::string m) { throw_fault(FirebirdError::other(std::move(m))); }

class XdrWriter {
 public:
  explicit XdrWriter(size_t reserve = 64) { buf_.reserve(reserve); }
  XdrWriter& u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    buf_.insert(buf_.end(), b, b + 4);
    return *this;
  }
  XdrWriter& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
  XdrWriter& raw(ByteView b) {
    buf_.insert(buf_.end(), b.begin(), b.end());
    return *this;
  }
  // Rounds up the length of the whole buffer, not of the last item, so an opaque gets the right
  // padding only if it began on a multiple of 4.
  XdrWriter& pad() {
    while (buf_.size() % 4) buf_.push_back(0);
    return *this;
  }
  XdrWriter& opaque(ByteView b) {
    // The length word holds the size without padding: "abc" is written as 00 00 00 03 61 62 63 00.
    u32(uint32_t(b.size()));
    raw(b);
    return pad();
  }
  XdrWriter& opaque(std::string_view s) { return opaque(as_bytes(s)); }
  Bytes& bytes() { return buf_; }
  const Bytes& bytes() const { return buf_; }
  Bytes take() { return std::move(buf_); }
  size_t size() const { return buf_.size(); }

 private:
  Bytes buf_;
};

inline uint32_t load_be32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift, because a byte of 0x80 or more promoted to
  // int would not fit after moving up 24 bits.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t load_be64(const uint8_t* p) { return uint64_t(load_be32(p)) << 32 | load_be32(p + 4); }
inline uint16_t load_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks a borrowed buffer from p_ to end_ and owns nothing, so the packet must stay alive as long
// as the reader and the views it hands out.
class XdrReader {
 public:
  XdrReader(const uint8_t* data, size_t size) : begin_(data), p_(data), end_(data + size) {}
  explicit XdrReader(ByteView v) : XdrReader(v.data(), v.size()) {}

  size_t remaining() const { return size_t(end_ - p_); }
  size_t consumed() const { return size_t(p_ - begin_); }
  void need(size_t n) const {
    if (remaining() < n) throw_missing();
  }
  uint32_t u32() {
    need(4);
    uint32_t v = load_be32(p_);
    p_ += 4;
    return v;
  }
  uint64_t u64() {
    need(8);
    uint64_t v = load_be64(p_);
    p_ += 8;
    return v;
  }
  uint32_t peek_u32(size_t offset = 0) const {
    need(offset + 4);
    return load_be32(p_ + offset);
  }
  ByteView take(size_t n) {
    need(n);
    ByteView v{p_, n};
    p_ += n;
    return v;
  }
  void skip(size_t n) { take(n); }
  // Length word, bytes, padding to a multiple of 4 (present, value unchecked).
  ByteView opaque() {
    uint32_t n = u32();
    // Widened before the addition, so with a 64-bit size_t a length close to 2^32 cannot wrap to a
    // small number. A length of 5 gives 8, and 8 stays 8.
    size_t padded = (size_t(n) + 3) & ~size_t(3);
    need(padded);
    ByteView v{p_, n};
    p_ += padded;
    return v;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace dv::firebird_wire
