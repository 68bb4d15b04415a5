/*
 * Removes the DEFINER clause from a CREATE statement, so that "CREATE DEFINER=`root`@`%` VIEW v"
 * becomes "CREATE VIEW v". strip_definer walks the words between CREATE and the object kind,
 * jumping over quoted parts, and cuts out the clause with the account after it. Text that does not
 * fit this shape comes back unchanged.
 */
#include "dbpack/definer.h"

#include <array>

#include "core/text/ascii.h"

namespace dv::dbpack {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_word(char c) {
  // Bytes from 0x80 up belong to UTF-8 characters, so a non-ASCII name is not split into several
  // words.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// Past a quoted part starting at I (its quote doubled, or escaped by a
// backslash inside '...' and "..."); npos when it never closes.
std::size_t skip_quoted(std::string_view s, std::size_t i) {
  const char q = s[i++];
  while (i < s.size()) {
    if (s[i] == '\\' && q != '`') {
      // Steps over the escaped character too, so \' does not close the string. A backslash at the
      // very end moves past the text, and the loop ends as unclosed.
      i += 2;
      continue;
    }
    if (s[i] == q) {
      if (i + 1 < s.size() && s[i + 1] == q) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Past one part of an account (a quoted name, or unquoted characters up to
// '@', white space or the end).
std::size_t skip_account_part(std::string_view s, std::size_t i) {
  if (i < s.size() && (s[i] == '`' || s[i] == '\'' || s[i] == '"')) return skip_quoted(s, i);
  const std::size_t start = i;
  while (i < s.size() && !is_space(s[i]) && s[i] != '@') ++i;
  // An empty part is an error rather than a zero-length match, so "DEFINER=@host" is left as it
  // is.
  return i == start ? std::string_view::npos : i;
}

bool word_is(std::string_view word, std::string_view expected) { return dv::text::ascii_iequals(word, expected); }

constexpr std::array<std::string_view, 6> kKinds = {"TABLE", "VIEW", "PROCEDURE", "FUNCTION", "TRIGGER", "EVENT"};

}  // namespace

std::string strip_definer(std::string_view s) {
  std::size_t i = skip_space(s, 0);
  std::size_t w = i;
  while (w < s.size() && is_word(s[w])) ++w;
  // CREATE must be the first word; a statement that opens with a comment is returned whole.
  if (!word_is(s.substr(i, w - i), "CREATE")) return std::string(s);
  i = w;
  for (;;) {
    i = skip_space(s, i);
    if (i >= s.size()) return std::string(s);
    if (s[i] == '`' || s[i] == '\'' || s[i] == '"') {
      i = skip_quoted(s, i);
      if (i == std::string_view::npos) return std::string(s);
      continue;
    }
    if (!is_word(s[i])) {
      ++i;  // "=" and the like inside ALGORITHM=MERGE
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && is_word(s[i])) ++i;
    const std::string_view word = s.substr(start, i - start);
    for (auto kind : kKinds)
      if (word_is(word, kind)) return std::string(s);
    if (!word_is(word, "DEFINER")) continue;
    std::size_t j = skip_space(s, i);
    // Without "=" this is another use of the word, as in SQL SECURITY DEFINER; the scan goes on
    // after it.
    if (j >= s.size() || s[j] != '=') continue;
    j = skip_space(s, j + 1);
    std::size_t end;
    if (j + 12 <= s.size() && word_is(s.substr(j, 12), "CURRENT_USER")) {
      end = j + 12;
      // Takes the empty parentheses of CURRENT_USER() along, which would otherwise be left in the
      // statement.
      if (end + 1 < s.size() && s[end] == '(' && s[end + 1] == ')') end += 2;
    } else {
      end = skip_account_part(s, j);
      // The host is optional: an account without "@" ends after its first part.
      if (end != std::string_view::npos && end < s.size() && s[end] == '@') end = skip_account_part(s, end + 1);
    }
    if (end == std::string_view::npos) return std::string(s);
    // The white space after the account goes too, since the space before DEFINER stays in the
    // copied front part.
    end = skip_space(s, end);
    std::string out(s.substr(0, start));
    out.append(s.substr(end));
    return out;
  }
}

}  // namespace dv::dbpack
