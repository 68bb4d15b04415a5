// Pointer to code point lookups over the generated indexes (0: none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/encoding/tables/tables.h"

namespace dv::encoding::detail {

template <std::size_t N>
constexpr char32_t index_code_point(const char32_t (&index)[N], std::uint32_t pointer) {
  return pointer < N ? index[pointer] : 0;
}

// The gb18030 four-byte ranges; 0 for the pointers that map to nothing.
char32_t gb18030_range_code_point(std::uint32_t pointer);

}  // namespace dv::encoding::detail
