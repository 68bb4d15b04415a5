/*
 * Copies names into new strings in one pass, swapping single characters or cleaning each dotted
 * part.
 */
#include "schema_core/ddl/name_text.h"

#include "core/text/unicode.h"

namespace dv::schema_core {

namespace {

// The size check keeps a lone quote character, which is both front and back, from being stripped.
std::string_view strip_pair(std::string_view part, char open, char close) {
  if (part.size() > 1 && part.front() == open && part.back() == close) return part.substr(1, part.size() - 2);
  return part;
}

}  // namespace

std::string replace_chars_with(std::string_view text, char a, char b, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == a || c == b) {
      out += replacement;
    } else {
      out += c;
    }
  }
  return out;
}

std::string rejoin_dotted_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = name.find('.', from);
    std::string_view part = text::trim_white_space(name.substr(from, dot == std::string_view::npos ? dot : dot - from));
    // Quotes, then backticks, then brackets come off, one pair each: `[a]` in backticks becomes a,
    // while ["a"] keeps its double quotes.
    part = strip_pair(strip_pair(strip_pair(part, '"', '"'), '`', '`'), '[', ']');
    out += part;
    // Tested after the part is added, so a trailing dot survives: "a." gives "a.".
    if (dot == std::string_view::npos) break;
    out += '.';
    from = dot + 1;
  }
  return out;
}

}  // namespace dv::schema_core
