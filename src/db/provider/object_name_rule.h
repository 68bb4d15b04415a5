// The name rule of views and events: names written from a form are plain
// words, so a typed quote or blank never reaches the quoting.
#pragma once

#include <string_view>

namespace dv::db {

// ASCII letters, digits, "." and "_" only.
constexpr bool is_plain_object_name(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace dv::db
