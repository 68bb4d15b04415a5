// Control characters in names typed by the user: code points below U+0020
// and from U+007F to U+009F, read from UTF-8 (C1 controls are two bytes).
#pragma once

#include <string_view>

namespace dv::text {

constexpr bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace dv::text
