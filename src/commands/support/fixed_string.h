// A string literal as a template argument, as in bind<fn, "handle", "sql">.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace dv::commands {

template <std::size_t N>
struct fixed_string {
  char text[N]{};
  // Implicit, so that a literal converts where a fixed_string is expected.
  constexpr fixed_string(const char (&literal)[N]) { std::copy_n(literal, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

}  // namespace dv::commands
