// JSON text of a value. Texts from outside (server messages in a legacy code
// page, raw bytes of a request path, cut identifiers) may not be UTF-8: a
// reply replaces such bytes by U+FFFD and keeps the readable part; a file we
// write refuses them instead of storing altered text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace dv::json {

using Json = nlohmann::ordered_json;

// Indented by two spaces per level (pretty) or with no white space at all;
// doubles in their shortest round-trip form, integral ones with ".0". Fail
// only on a text that is not UTF-8.
Expected<std::string> dump_pretty(const Json& value);
Expected<std::string> dump_compact(const Json& value);

// Compact text for replies and events; never fails.
std::string dump_lenient(const Json& value);

}  // namespace dv::json
