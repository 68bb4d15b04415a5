#include "bak/bak_text.h"

#include "core/encoding/decoder.h"
#include "core/encoding/encoding.h"

namespace dv::bak {

std::string utf16le_text(ByteSpan bytes) {
  std::string_view s = as_chars(bytes.first(bytes.size() & ~std::size_t{1}));
  // The decoder takes a leading mark as a choice of encoding; one mark put in
  // front keeps whatever the value starts with as its own character.
  if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) {
    std::string marked = "\xFF\xFE";
    marked.append(s);
    return dv::encoding::decode_all(dv::encoding::utf16le_encoding(), marked).text;
  }
  return dv::encoding::decode_all(dv::encoding::utf16le_encoding(), s).text;
}

std::string utf16le_until_zero(ByteSpan bytes) {
  std::size_t n = 0;
  while (n + 1 < bytes.size() && (bytes[n] != 0 || bytes[n + 1] != 0)) n += 2;
  return utf16le_text(bytes.first(n));
}

std::string marked_text(ByteSpan bytes) {
  static const dv::encoding::Encoding* const cp1254 = dv::encoding::find_encoding("windows-1254");
  return dv::encoding::decode_all(*cp1254, as_chars(bytes)).text;
}

std::string_view trim_nul(std::string_view s) {
  while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
  return trim_nul_end(s);
}

std::string_view trim_nul_end(std::string_view s) {
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return s;
}

std::string_view before_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace dv::bak
