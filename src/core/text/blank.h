// Blank texts: a profile id, a database name, a path, a host or a grid filter
// that holds only white space counts as none. White space is the Unicode
// White_Space property (a no-break or ideographic space too), never a
// narrower ASCII set, so every caller judges a text the same way.
#pragma once

#include <string_view>

#include "core/text/unicode.h"

namespace dv::text {

inline std::string_view trim(std::string_view s) { return trim_white_space(s); }
inline std::string_view trim_end(std::string_view s) { return trim_white_space_end(s); }
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace dv::text
