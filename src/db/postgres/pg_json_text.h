// JSON values as the page gets them: the server's text written again
// compactly, without white space and with object members in ascending byte
// order of their keys.
#pragma once

#include <string>
#include <string_view>

namespace dv::db::postgres {

// Appends the compact form of the JSON text; false (out unchanged) when the
// text is not JSON. Numbers keep their digits exactly as the server wrote
// them; strings are written with the fewest escapes; of members with the
// same key the last one stays, as in the server's own jsonb.
bool compact_json(std::string_view text, std::string& out);

}  // namespace dv::db::postgres
