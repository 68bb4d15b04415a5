// Encoding UTF-8 text into one of the Standard's encodings. Nothing is
// substituted: a character the encoding cannot hold fails the whole text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/encoding/encoding.h"

namespace dv::encoding {

// UTF-16LE, UTF-16BE and replacement encode as UTF-8, as the Standard has
// it. None when a character has no bytes in ENCODING (or UTF8 is malformed).
std::optional<std::string> encode_text(const Encoding& encoding, std::string_view utf8);

}  // namespace dv::encoding
