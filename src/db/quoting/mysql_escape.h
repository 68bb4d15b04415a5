// The inside of a MySQL/MariaDB string literal as a dump writes it.
#pragma once

#include <string>
#include <string_view>

namespace dv::db {

// TEXT appended with the dump's six escapes and no others: backslash,
// single quote, NUL, line feed, carriage return and Ctrl-Z; the runs
// between them go in whole.
void append_mysql_escaped(std::string& out, std::string_view text);

}  // namespace dv::db
