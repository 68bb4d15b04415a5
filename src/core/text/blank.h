// Blank texts: a database name, a path or a grid filter that holds only
// white space counts as none.
#pragma once

#include <algorithm>
#include <string_view>

namespace dv::text {

inline bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace dv::text
