#include "schema_core/ddl/statement_split.h"

#include "core/text/blank.h"

namespace dv::schema_core {
namespace {

// Whether PIECE holds anything but blanks and comments.
bool has_code(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    const char c = piece[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (piece.substr(i, 2) == "--") {
      const auto end = piece.find('\n', i);
      i = end == std::string_view::npos ? piece.size() : end + 1;
    } else if (piece.substr(i, 2) == "/*") {
      const auto end = piece.find("*/", i + 2);
      i = end == std::string_view::npos ? piece.size() : end + 2;
    } else {
      return true;
    }
  }
  return false;
}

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
    } else if (script.substr(i, 2) == "--") {
      const auto end = script.find('\n', i);
      i = end == std::string_view::npos ? script.size() : end + 1;
    } else if (script.substr(i, 2) == "/*") {
      const auto end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? script.size() : end + 2;
    } else {
      if (c == ';') cut(i);
      ++i;
    }
  }
  if (start < script.size()) cut(script.size());
  return out;
}

}  // namespace dv::schema_core
