#include "schema_core/ddl/statement_split.h"

#include "core/text/blank.h"
#include "core/text/sql_blanks.h"

namespace dv::schema_core {
namespace {

// Whether PIECE holds anything but blanks and comments.
bool has_code(std::string_view piece) { return text::skip_sql_blanks(piece, 0) < piece.size(); }

}  // namespace

std::vector<std::string> split_sql_statements(std::string_view script, bool backslash_escapes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  auto cut = [&](std::size_t end) {
    const std::string_view piece = text::trim(script.substr(start, end - start));
    if (has_code(piece)) out.emplace_back(piece);
    start = end + 1;
  };
  std::size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    char close = 0;
    if (c == '\'' || c == '"' || c == '`') close = c;
    if (c == '[') close = ']';
    if (close) {
      // A doubled closing character stays inside the quote.
      std::size_t j = i + 1;
      while (j < script.size()) {
        if (script[j] == close) {
          if (j + 1 < script.size() && script[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        if (backslash_escapes && close == '\'' && script[j] == '\\') ++j;
        ++j;
      }
      i = j + 1;
    } else if (const std::size_t past = text::skip_sql_blanks(script, i); past != i) {
      i = past;  // a comment's ";" cuts nothing
    } else {
      if (c == ';') cut(i);
      ++i;
    }
  }
  if (start < script.size()) cut(script.size());
  return out;
}

}  // namespace dv::schema_core
