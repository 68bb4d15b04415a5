// Byte-level UTF-8 measures that need no character tables.
#pragma once

#include <cstddef>
#include <string_view>

namespace dv::text {

constexpr bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters counted by their lead bytes.
constexpr std::size_t utf8_char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += is_utf8_continuation(c) ? 0 : 1;
  return n;
}

// The longest prefix of whole characters that fits into MAX_BYTES.
constexpr std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t cut = max_bytes;
  while (cut > 0 && is_utf8_continuation(s[cut])) --cut;
  return s.substr(0, cut);
}

}  // namespace dv::text
