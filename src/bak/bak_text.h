// The text forms stored values and names take in a backup, decoded through
// the one encoding layer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dv::bak {

using ByteSpan = std::span<const std::uint8_t>;

inline std::string_view as_chars(ByteSpan b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// UTF-16LE over the whole 2-byte units, a leading mark kept as a character.
std::string utf16le_text(ByteSpan bytes);
// The units up to the first zero unit.
std::string utf16le_until_zero(ByteSpan bytes);
// By byte-order mark (UTF-8, UTF-16LE, UTF-16BE), windows-1254 without one.
std::string marked_text(ByteSpan bytes);

std::string_view trim_nul(std::string_view s);
std::string_view trim_nul_end(std::string_view s);
std::string_view before_nul(std::string_view s);

}  // namespace dv::bak
