// Unicode character properties and case mapping of user text, always in the
// root locale (never the user's: a Turkish "I" lowers to "i" here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dv::text {

// Whether the code point has the Unicode White_Space property (a malformed
// sequence, -1, has not).
bool is_white_space(std::int32_t c);

// S without the Unicode White_Space characters at both ends.
std::string_view trim_white_space(std::string_view s);
// The same at the end only (a value a server padded to its column width).
std::string_view trim_white_space_end(std::string_view s);
// The same at the start only.
std::string_view trim_white_space_start(std::string_view s);

// The code point that starts at byte AT of S, moving AT past it; a malformed
// sequence gives -1 and moves past one byte.
std::int32_t next_code_point(std::string_view s, std::size_t& at);

bool is_uppercase(std::int32_t c);
bool is_lowercase(std::int32_t c);
// Letters of any script (the Alphabetic property) and numbers (general
// categories Nd, Nl, No).
bool is_alphabetic(std::int32_t c);
bool is_numeric(std::int32_t c);

// S lower-cased character by character with the full mappings; bytes that
// are no UTF-8 stay as they are.
std::string to_lower_text(std::string_view s);
// The same, upper-cased.
std::string to_upper_text(std::string_view s);

// Full case mappings of one character (one or more characters, UTF-8).
std::string to_lower_full(std::int32_t c);
std::string to_upper_full(std::int32_t c);

}  // namespace dv::text
