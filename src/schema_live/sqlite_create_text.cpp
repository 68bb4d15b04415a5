#include "schema_live/sqlite_create_text.h"

#include <vector>

#include "core/text/ascii.h"
#include "core/text/blank.h"

namespace dv::schema_live {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The position after a quoted name or literal starting at I (", `, [ or '),
// a doubled closing quote staying inside; the end of S when it never closes.
std::size_t skip_quoted(std::string_view s, std::size_t i) {
  const char close = s[i] == '[' ? ']' : s[i];
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] != close) continue;
    if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return s.size();
}

bool opens_quote(char c) { return c == '"' || c == '`' || c == '[' || c == '\''; }

// One token at depth 0: a word, a quoted text or a single character.
struct Token {
  std::size_t begin = 0, end = 0;
  int depth = 0;  // parentheses open before the token
};

std::vector<Token> tokens(std::string_view s) {
  std::vector<Token> out;
  int depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (opens_quote(c)) {
      const std::size_t end = skip_quoted(s, i);
      out.push_back({i, end, depth});
      i = end;
    } else if (is_word_char(c)) {
      std::size_t end = i;
      while (end < s.size() && is_word_char(s[end])) ++end;
      out.push_back({i, end, depth});
      i = end;
    } else {
      if (c == ')') --depth;
      out.push_back({i, i + 1, depth});
      if (c == '(') ++depth;
      ++i;
    }
  }
  return out;
}

std::string_view text_of(std::string_view s, const Token& t) { return s.substr(t.begin, t.end - t.begin); }

// A name token without its quotes, doubled quotes undone.
std::string unquoted(std::string_view t) {
  if (t.empty() || !opens_quote(t.front())) return std::string(t);
  const char close = t.front() == '[' ? ']' : t.front();
  t.remove_prefix(1);
  if (!t.empty() && t.back() == close) t.remove_suffix(1);
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    out += t[i];
    if (close != ']' && t[i] == close && i + 1 < t.size() && t[i + 1] == close) ++i;
  }
  return out;
}

}  // namespace

std::optional<std::string> sqlite_generated_expression(std::string_view create_table, std::string_view column) {
  const std::vector<Token> toks = tokens(create_table);
  // Column definitions are the parts of the outer parentheses between
  // commas at depth 1; each begins with its name.
  bool at_part_start = false;
  bool in_column = false;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const std::string_view t = text_of(create_table, toks[i]);
    if (toks[i].depth == 0 && t == "(") {
      at_part_start = true;
      continue;
    }
    if (toks[i].depth != 1) continue;
    if (t == ",") {
      at_part_start = true;
      in_column = false;
      continue;
    }
    if (at_part_start) {
      at_part_start = false;
      in_column = text::ascii_iequals(unquoted(t), column);
      continue;
    }
    if (!in_column || !text::ascii_iequals(t, "AS") || i + 1 >= toks.size()) continue;
    if (text_of(create_table, toks[i + 1]) != "(") continue;
    // The expression runs to the parenthesis that closes this one.
    for (std::size_t j = i + 2; j < toks.size(); ++j) {
      if (toks[j].depth == 1 && text_of(create_table, toks[j]) == ")") {
        const std::size_t from = toks[i + 1].end;
        return std::string(text::trim(create_table.substr(from, toks[j].begin - from)));
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> sqlite_index_where(std::string_view create_index) {
  for (const Token& t : tokens(create_index)) {
    if (t.depth == 0 && text::ascii_iequals(text_of(create_index, t), "WHERE"))
      return std::string(text::trim(create_index.substr(t.end)));
  }
  return std::nullopt;
}

}  // namespace dv::schema_live
