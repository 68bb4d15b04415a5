// Small text helpers for names in statements and export texts.
#pragma once

#include <string>
#include <string_view>

namespace dv::schema_core {

// TEXT with every A and every B replaced by REPLACEMENT.
std::string replace_chars_with(std::string_view text, char a, char b, std::string_view replacement);

// A dotted object name with each part trimmed and stripped of one pair of
// enclosing "...", `...` and [...]: [dbo].[Orders] gives dbo.Orders.
std::string rejoin_dotted_name(std::string_view name);

}  // namespace dv::schema_core
