// The inside of a MySQL/MariaDB string literal as a dump writes it.
#pragma once

#include <string>
#include <string_view>

namespace dv::db {

// Whether Ctrl-Z (0x1A) is escaped too: a client dump escapes it, a pack's
// data statements keep the byte as it is.
enum class CtrlZ { Escaped, Kept };

// TEXT appended with a backslash before backslash, single quote, NUL, line
// feed, carriage return and, unless kept, Ctrl-Z, and no other escapes
// (the double quote stays); the runs between them go in whole. MySQL reads
// it back where the backslash escapes, the server's default.
void append_mysql_escaped(std::string& out, std::string_view text, CtrlZ ctrl_z = CtrlZ::Escaped);

}  // namespace dv::db
