// Blank texts: a database name, a path or a grid filter that holds only
// white space counts as none; names padded by a server lose their padding.
#pragma once

#include <algorithm>
#include <string_view>

namespace dv::text {

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool is_blank(std::string_view s) { return std::all_of(s.begin(), s.end(), is_space); }

constexpr std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return trim_end(s);
}

}  // namespace dv::text
