// Text operations of the cursor wizard and its rewrites.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "procgen/cursor/cursor_spec.h"

namespace dv::procgen::cursor {

bool is_word_char(char c);
bool all_word_chars(std::string_view s);
bool contains_ignore_ascii_case(std::string_view text, std::string_view needle);
std::optional<std::size_t> find_ignore_ascii_case(std::string_view text, std::string_view needle);

// Trimmed, split at line feeds, each line's trailing white space dropped and
// PREFIX put before it; an empty text gives PREFIX alone.
std::string indent_lines(std::string_view text, std::string_view prefix);
// `v_name`.
std::string fetch_variable_identifier(const CursorVariable& v);
// "sp_cursor_" + name + suffix, shortened with the name's hash past 64 bytes.
std::string cursor_procedure_name(std::string_view name, std::string_view suffix);
// A table reference, a database part allowed, each part quoted.
dv::Expected<std::string> quote_object_reference(std::string_view text);
// The bare column name of a possibly qualified, backquoted reference.
std::string normalize_column_name(std::string_view text);
// Text without white space around and trailing ";" removed.
std::string strip_statement_end(std::string_view text);

}  // namespace dv::procgen::cursor
