// The characters the JSON readers test for: whitespace between tokens and
// the characters a number's text may hold.
#pragma once

namespace dv::json {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

}  // namespace dv::json
