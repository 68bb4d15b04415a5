/*
 * Recovers the SQL text of a programmable object from its stored bytes by trying encodings in
 * turn, accepting a decoding only if a CREATE, ALTER or SELECT followed by a space shows up in it.
 */
#include "bak/bak_catalog.h"

#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace dv::bak {
namespace {

bool names_statement(std::string_view text) {
  const std::string upper = dv::text::to_upper_text(text);
  return upper.find("CREATE ") != std::string::npos || upper.find("ALTER ") != std::string::npos ||
         upper.find("SELECT ") != std::string::npos;
}

std::optional<std::string> statement_text(std::string_view text) {
  const std::string_view trimmed = dv::text::trim_white_space(text);
  if (!names_statement(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string> parse_bak_module(ByteSpan value) {
  if (value.size() <= 9) return std::nullopt;
  // ASCII letters in UTF-16LE have a zero high byte; looking at byte 3 too covers text behind a
  // two-byte mark.
  if (value[1] == 0 || value[3] == 0) {
    if (auto s = statement_text(utf16le_until_zero(value))) return s;
  }
  if (auto s = statement_text(before_nul(marked_text(value)))) return s;
  const std::string_view raw = as_chars(value);
  if (dv::text::is_valid_utf8(raw)) return statement_text(before_nul(raw));
  return std::nullopt;
}

}  // namespace dv::bak
