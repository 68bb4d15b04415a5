/*
 * Holds the escaping rules that the template renderer and the hand-built texts share. Each
 * function appends to the caller's string and leaves what is already there alone.
 */
#include "sql_text/placing.h"

#include <charconv>

#include "db/quoting/quoting.h"

namespace dv::sql_text {

void append_name_piece(std::string& out, std::string_view text) { dv::db::append_quote_doubled(out, text, '`'); }

void append_mysql_literal(std::string& out, std::string_view text) {
  dv::db::append_literal_doubled(out, dv::db::ServerFlavour::Mysql, text);
}

void append_comment_rest(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    // Skips the LF of a CRLF pair so that it counts as one break: "a\r\nb" gives two lines, not
    // three.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += "\n-- ";
  }
}

void append_single_quoted_inside(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\'') {
      // Closes the quoted stretch, adds an escaped quote and opens a new stretch, since nothing
      // can be escaped inside POSIX single quotes.
      out += "'\\''";
    } else {
      out += c;
    }
  }
}

namespace {

// A leading "-" counts as plain, so guarding against option parsing is left to the caller.
constexpr bool shell_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '/' || c == ':' || c == '@' || c == '%' || c == '+' || c == '=' || c == ',' || c == '-';
}

}  // namespace

void append_shell_word(std::string& out, std::string_view text) {
  // Empty text must be quoted, or the word would vanish and later arguments would shift.
  bool plain = !text.empty();
  for (char c : text) plain = plain && shell_plain(c);
  if (plain) {
    out += text;
    return;
  }
  out += '\'';
  append_single_quoted_inside(out, text);
  out += '\'';
}

void append_integer(std::string& out, std::int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_number(std::string& out, double value) {
  // The largest double has 309 digits before the point.
  char buf[400];
  // Tiny values need room too: 5e-324 takes 326 characters in fixed notation.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

}  // namespace dv::sql_text
