// A script of several statements cut into the pieces a server takes one
// per call, as the engine's own client cuts it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sql_script/script_split.h"

namespace dv::schema_core {

// The statements of SCRIPT in order, each trimmed and without its
// terminator, a comment before one kept with it; pieces holding only blanks
// and comments are dropped. The MySQL family's strings take backslash
// escapes.
std::vector<std::string> split_sql_statements(std::string_view script, sql_script::ScriptDialect dialect);

}  // namespace dv::schema_core
