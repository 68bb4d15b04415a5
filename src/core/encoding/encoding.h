// The text encodings of the WHATWG Encoding Standard, found by its labels.
// Decoders and encoders (decoder.h, encoder.h) work on these records.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::encoding {

enum class Family : std::uint8_t {
  Utf8,
  Utf16Le,
  Utf16Be,
  SingleByte,
  XUserDefined,
  Replacement,
  Gb18030,
  Gbk,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
};

struct Encoding {
  std::string_view name;  // as the Standard writes it: windows-1254, UTF-16LE, Shift_JIS
  Family family;
  const char32_t* high = nullptr;  // single-byte: code points of bytes 0x80..0xFF, 0 for none
};

// The encoding a label names (ASCII case and surrounding ASCII white space
// ignored), or null.
const Encoding* find_encoding(std::string_view label);

const Encoding& utf8_encoding();
const Encoding& utf16le_encoding();
const Encoding& utf16be_encoding();

}  // namespace dv::encoding
