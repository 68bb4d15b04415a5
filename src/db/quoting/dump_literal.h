// The string literal of a pack's data statements.
#pragma once

#include <string>
#include <string_view>

namespace dv::db {

// TEXT between single quotes appended to OUT: backslash, single quote, NUL,
// line feed and carriage return escaped with a backslash, nothing else
// (0x1A and the double quote stay as they are). MySQL reads it back where
// the backslash escapes, the server's default.
void append_mysql_dump_literal(std::string& out, std::string_view text);

}  // namespace dv::db
