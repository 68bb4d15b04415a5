// The text of one stored value, decoded by its column's type.
#pragma once

#include <cstdint>
#include <string>

#include "bak/bak_text.h"
#include "bak/bak_types.h"

namespace dv::bak {

// SCALE is the column's fractional-second digits (time, datetime2).
std::string format_bak_value(const BakTypeKind& kind, ByteSpan bytes, std::uint8_t scale = 7);

// "0x" and two lower-case digits a byte.
std::string hex_text(ByteSpan bytes);

}  // namespace dv::bak
