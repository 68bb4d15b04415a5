// Standard Base64 (RFC 4648, with = padding).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dv::text {

// Three bytes become four characters and a partial group is padded to four, so the output length
// is 4 * ((size + 2) / 3): 4 for one to three bytes, 8 for four. No bytes give an empty string.
inline std::string base64_encode(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((size + 2) / 3));
  std::size_t i = 0;
  // Whole groups only: 24 bits are cut into four 6-bit indexes. "Man" is 0x4D616E, which gives 19,
  // 22, 5, 46 and so "TWFu".
  for (; i + 3 <= size; i += 3) {
    const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = size - i; rest > 0) {
    // The second byte is read only when it exists; absent bits count as zero. "M" gives "TQ==" and
    // "Ma" gives "TWE=".
    const unsigned v = (unsigned{data[i]} << 16) | (rest == 2 ? unsigned{data[i + 1]} << 8 : 0u);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The bytes of padded standard Base64; nothing for any other text.
inline std::optional<std::string> base64_decode(std::string_view text) {
  // An "=" maps to -1 like any foreign character, so padding passes only where the loop below
  // skips this lookup.
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group and only at its end. In "TQ=A" the third "=" is not
    // followed by another, so pad is 0 and the lookup refuses it.
    const std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    unsigned v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      // Padded places still shift in six zero bits, which keeps the first byte at bit 16 for every
      // group.
      const int d = j >= 4 - pad ? 0 : value(text[i + j]);
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<unsigned>(d);
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

}  // namespace dv::text
