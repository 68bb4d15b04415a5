// The first word of an SQL statement: what kind of statement the text is,
// read before it goes to a server.
#pragma once

#include <initializer_list>
#include <string_view>

#include "core/text/ascii.h"

namespace dv::text {

// The statement's first word (its letters), past blanks, "--" and "/* */"
// comments and opening parentheses. A MySQL executable comment (/*! ... */,
// /*M! ... */) is code to its server, so a text that opens with one has no
// first word: empty, as for a text that opens with anything but a letter.
inline std::string_view sql_lead_word(std::string_view sql) {
  std::size_t at = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(') {
      ++at;
    } else if (sql.substr(at, 2) == "--") {
      const auto end = sql.find('\n', at);
      at = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(at, 2) == "/*" && sql.substr(at, 3) != "/*!" && sql.substr(at, 4) != "/*M!") {
      const auto end = sql.find("*/", at + 2);
      at = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  std::size_t end = at;
  while (end < sql.size() && ((sql[end] >= 'a' && sql[end] <= 'z') || (sql[end] >= 'A' && sql[end] <= 'Z'))) ++end;
  return sql.substr(at, end - at);
}

// Whether the statement's first word is one of WORDS (any case).
inline bool sql_leads_with(std::string_view sql, std::initializer_list<std::string_view> words) {
  const std::string_view word = sql_lead_word(sql);
  for (std::string_view w : words)
    if (!word.empty() && ascii_iequals(word, w)) return true;
  return false;
}

}  // namespace dv::text
