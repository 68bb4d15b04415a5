// The bytes of a text as hex digits, for reading names and values back from
// a client's output without losing a byte to its line and tab handling.
#pragma once

#include <string>

namespace dv::test {

// Upper-case digits, as MariaDB's HEX() writes them; lower-case as
// PostgreSQL's encode(..., 'hex').
inline std::string hex_text(const std::string& s, bool upper = true) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(2 * s.size());
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace dv::test
