/*
 * Turns text into a single path component, one code point at a time, so "a/b c" becomes "a_b_c".
 */
#include "platform/folders/path_segment.h"

#include "core/text/unicode.h"

namespace dv::folders {

std::string sanitize_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const std::int32_t c = dv::text::next_code_point(text, at);
    if (c == '-' || c == '.' || c == '_' || dv::text::is_alphabetic(c) || dv::text::is_numeric(c)) {
      // next_code_point has moved at past the character, so its original bytes are copied
      // unchanged.
      out.append(text.substr(start, at - start));
    } else {
      out += '_';
    }
  }
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

}  // namespace dv::folders
