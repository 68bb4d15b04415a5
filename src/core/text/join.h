// Texts joined by a separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv::text {

inline std::string join_texts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace dv::text
