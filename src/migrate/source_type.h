// A source engine's column type text (varchar(120), INT(11) UNSIGNED,
// nvarchar(max), ...) as a portable type; what no reader knows is Custom.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "migrate/portable_type.h"

namespace dv::migrate {

// ENGINE is lower-cased already: "mssql" and "postgres" have readers of
// their own, every other name is read as the MySQL family.
PortableType parse_source_type(std::string_view engine, std::string_view type_text);

// The parenthesised part of a type text (normalised: lower-cased, trimmed).
std::optional<std::uint32_t> paren_length(std::string_view text);
std::optional<std::pair<std::uint8_t, std::uint8_t>> paren_precision_scale(std::string_view text);
// The values between the first "(" and the last ")": commas inside a quoted
// value do not split it, and a doubled quote inside one is one quote.
std::vector<std::string> paren_value_list(std::string_view text);

}  // namespace dv::migrate
