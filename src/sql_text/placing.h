// How a value is placed into a generated text, one function per placement
// of a template row (template_row.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::sql_text {

// A piece of a backticked name, every backtick doubled.
void append_name_piece(std::string& out, std::string_view text);
// A MySQL string literal with its quotes: backslashes, then quotes doubled,
// so that a value ending in a backslash cannot escape its closing quote.
void append_mysql_literal(std::string& out, std::string_view text);
// The rest of a line that begins "-- ": each CR, LF or CRLF starts a new
// line "-- ", so that no part of the value becomes a live statement.
void append_comment_rest(std::string& out, std::string_view text);
// The inside of POSIX single quotes: each ' as '\''.
void append_single_quoted_inside(std::string& out, std::string_view text);
// One POSIX shell word: as written when it holds only ASCII letters, digits
// and . _ / : @ % + = , -, else in single quotes; the empty text as ''.
void append_shell_word(std::string& out, std::string_view text);
// Decimal, with a minus sign when negative.
void append_integer(std::string& out, std::int64_t value);
// Fixed notation with the fewest digits that read back; no exponent, no
// fraction for a whole number, -0.0 as "-0".
void append_number(std::string& out, double value);

}  // namespace dv::sql_text
