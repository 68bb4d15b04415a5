// The query part of a request target (the event socket's key travels there).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dv::shell {

// %XX escapes decoded; a malformed escape is kept as written.
std::string percent_decode(std::string_view s);

// The decoded value of the first NAME=... in QUERY (no '?').
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace dv::shell
