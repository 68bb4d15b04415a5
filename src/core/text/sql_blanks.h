// Where the code of an SQL text goes on past blanks and comments: "--" to
// the end of its line, "/*" to "*/" (an unclosed one to the end).
#pragma once

#include <cstddef>
#include <string_view>

namespace dv::text {

// The offset of the first character at or after AT that is no blank (space,
// tab, CR, LF) and starts no comment; the text's size when none is left.
inline std::size_t skip_sql_blanks(std::string_view s, std::size_t at) {
  while (at < s.size()) {
    const char c = s[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (s.substr(at, 2) == "--") {
      const auto end = s.find('\n', at);
      at = end == std::string_view::npos ? s.size() : end + 1;
    } else if (s.substr(at, 2) == "/*") {
      const auto end = s.find("*/", at + 2);
      at = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      break;
    }
  }
  return at;
}

}  // namespace dv::text
