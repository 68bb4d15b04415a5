// Appends JSON tokens to a text being built. Result records are written
// straight into the reply text with these, so a large result is never held
// twice on its way to the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::db::json_out {

// A JSON string; quote, backslash and control characters escaped, bytes that
// are not UTF-8 replaced by U+FFFD so the text always parses.
void string(std::string& out, std::string_view s);
// The same for a text already known to be valid UTF-8 (dv::text::is_valid_utf8).
void utf8_string(std::string& out, std::string_view s);
// The same, checking while it writes: false, with OUT as it was, when S is
// not valid UTF-8.
bool string_if_utf8(std::string& out, std::string_view s);
// S itself made the JSON string that string() writes of it, escaped in place
// (a reply of a large text then needs no second copy).
void string_in_place(std::string& s);
// The texts dv::json::dump_lenient writes of a string and of a double, for
// replies written without a value: a cut UTF-8 sequence is one U+FFFD there,
// not one per byte; 1e-4 is 0.0001 and 1e14 100000000000000.0.
void value_string(std::string& out, std::string_view s);
void value_string_in_place(std::string& s);
void value_number(std::string& out, double v);
void uint(std::string& out, std::uint64_t v);
void int64(std::string& out, std::int64_t v);
void uint128(std::string& out, unsigned __int128 v);
// Shortest text that reads back as the same double; integral values keep
// ".0"; NaN and infinities are null.
void number(std::string& out, double v);
inline void boolean(std::string& out, bool v) { out += v ? "true" : "false"; }

}  // namespace dv::db::json_out
