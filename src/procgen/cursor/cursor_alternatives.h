// Rewrites of a cursor job that need no cursor, found by reading the loop
// body's text; a body of another shape gets none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "procgen/cursor/cursor_spec.h"

namespace dv::procgen::cursor {

// One UPDATE or DELETE joined to the cursor query, from the body or else
// from the automatic key UPDATE.
std::optional<std::string> set_based_alternative(const CursorProcedureSpec& spec, std::string_view query);
std::optional<std::string> set_based_alternative_from_body(std::string_view query, std::string_view body);
// A procedure repeating a DELETE body with a LIMIT until it removes nothing.
std::optional<std::string> chunked_alternative(const CursorProcedureSpec& spec);

// "col = v_x" as (col, x).
std::optional<std::pair<std::string, std::string>> parse_key_equality(std::string_view condition);
// "v_x" (backquotes allowed) as x.
std::optional<std::string> parse_cursor_variable_reference(std::string_view text);

}  // namespace dv::procgen::cursor
