#include "db/sqlite/create_table_text.h"

#include <vector>

#include "core/text/ascii.h"

namespace dv::db::sqlite {

namespace {

struct Token {
  std::size_t begin = 0;
  std::size_t end = 0;
  char kind = 0;  // 'w' a word, 'q' a quoted name or string, else the character itself
};

// SQLite's tokens as far as a column definition needs them: words, quoted
// texts (a doubled quote stays inside), punctuation; blanks and comments
// are left out.
std::vector<Token> tokens_of(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  const auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      const std::size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (s.substr(i, 2) == "/*") {
      const std::size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::size_t j = i + 1;
      for (; j < s.size(); ++j) {
        if (s[j] != close) continue;
        if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
          ++j;
          continue;
        }
        break;
      }
      const std::size_t end = j < s.size() ? j + 1 : s.size();
      out.push_back({i, end, 'q'});
      i = end;
    } else if (word_char(c)) {
      std::size_t j = i;
      while (j < s.size() && word_char(s[j])) ++j;
      out.push_back({i, j, 'w'});
      i = j;
    } else {
      out.push_back({i, i + 1, c});
      ++i;
    }
  }
  return out;
}

// A name token without its quotes, doubled quotes made single.
std::string name_of(std::string_view text) {
  if (text.empty()) return {};
  const char open = text.front();
  if (open != '"' && open != '`' && open != '[' && open != '\'') return std::string(text);
  const char close = open == '[' ? ']' : open;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    out += text[i];
    if (text[i] == close && close != ']' && i + 2 < text.size() && text[i + 1] == close) ++i;
  }
  return out;
}

}  // namespace

std::optional<std::string> generated_column_expression(std::string_view create_sql, std::string_view column) {
  const std::vector<Token> t = tokens_of(create_sql);
  const auto text = [&](const Token& k) { return create_sql.substr(k.begin, k.end - k.begin); };
  std::size_t i = 0;
  while (i < t.size() && t[i].kind != '(') ++i;
  // Each definition of the list: its first token names a column.
  while (i < t.size() && t[i].kind != ')') {
    ++i;  // past "(" or ","
    if (i >= t.size()) break;
    const bool wanted = (t[i].kind == 'w' || t[i].kind == 'q') && dv::text::ascii_iequals(name_of(text(t[i])), column);
    int depth = 0;
    for (; i < t.size(); ++i) {
      const char k = t[i].kind;
      if (depth == 0 && (k == ',' || k == ')')) break;
      if (k == '(') ++depth;
      if (k == ')') --depth;
      if (!wanted || depth != 0 || k != 'w' || !dv::text::ascii_iequals(text(t[i]), "AS")) continue;
      if (i + 1 >= t.size() || t[i + 1].kind != '(') continue;
      // The expression runs to the parenthesis that closes this one.
      int inner = 0;
      for (std::size_t j = i + 1; j < t.size(); ++j) {
        if (t[j].kind == '(') ++inner;
        if (t[j].kind == ')' && --inner == 0) {
          const std::size_t begin = t[i + 1].end;
          return std::string(create_sql.substr(begin, t[j].begin - begin));
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace dv::db::sqlite
