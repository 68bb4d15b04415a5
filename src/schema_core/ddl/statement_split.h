// A script of several statements cut at its semicolons, for servers that
// run one statement per call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dv::schema_core {

// The statements of SCRIPT in order, each trimmed and without its ";".
// Semicolons inside '...', "...", `...` and [...] quotes and inside -- and
// /* */ comments do not cut; pieces holding only blanks and comments are
// dropped. With BACKSLASH_ESCAPES (MySQL, MariaDB) a backslash inside '...'
// escapes the next character.
std::vector<std::string> split_sql_statements(std::string_view script, bool backslash_escapes);

}  // namespace dv::schema_core
