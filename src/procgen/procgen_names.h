// What the CRUD generator and the cursor wizard share: the short hashes of
// their texts and the way a procedure name too long for MySQL is shortened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::procgen {

// The first 16 of the 64 lower-case hex digits of the text's SHA-256.
std::string short_sha256_hex(std::string_view text);
// The 32-bit FNV-1a hash, eight lower-case hex digits.
std::string fnv1a32_hex(std::string_view bytes);

// PREFIX + NAME + SUFFIX when that fits MySQL's 64 bytes; otherwise NAME cut
// to KEEP - SUFFIX bytes (back to a character start), "_", the name's FNV-1a
// and SUFFIX, so two long names sharing their start still differ.
std::string shortened_procedure_name(std::string_view prefix, std::string_view name, std::string_view suffix,
                                     std::size_t keep);

}  // namespace dv::procgen
