// The value of a text in the strict decimal grammar (core/text/number.h).
#pragma once

#include <optional>
#include <string_view>

namespace dv::text {

// The nearest double (ties to even); beyond the double range an infinity,
// below it a zero of the sign written. None when S breaks the grammar.
std::optional<double> parse_strict_decimal(std::string_view s);

}  // namespace dv::text
