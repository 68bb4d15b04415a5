/*
 * Holds the stateless text helpers from which the cursor SQL is put together: ASCII-only
 * searching, indenting, and taking names apart to quote them anew. quote_object_reference reports
 * bad input as an error, while normalize_column_name and strip_statement_end may return an empty
 * string that callers have to test for.
 */
#include "procgen/cursor/cursor_text.h"

#include <algorithm>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "db/quoting/quoting.h"
#include "procgen/procgen_names.h"

namespace dv::procgen::cursor {

namespace {

std::string_view strip_backquotes(std::string_view s) {
  while (!s.empty() && s.front() == '`') s.remove_prefix(1);
  while (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// True for an empty text, so callers test for emptiness separately.
bool all_word_chars(std::string_view s) { return std::all_of(s.begin(), s.end(), is_word_char); }

std::optional<std::size_t> find_ignore_ascii_case(std::string_view text, std::string_view needle) {
  // Both sides are lowered copies of unchanged length, so the offset can be used on the original
  // text.
  const std::size_t at = dv::text::ascii_lower(text).find(dv::text::ascii_lower(needle));
  if (at == std::string::npos) return std::nullopt;
  return at;
}

bool contains_ignore_ascii_case(std::string_view text, std::string_view needle) {
  return find_ignore_ascii_case(text, needle).has_value();
}

std::string indent_lines(std::string_view text, std::string_view prefix) {
  text = dv::text::trim(text);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    out += prefix;
    out += dv::text::trim_end(line);
    if (lf == std::string_view::npos) return out;
    out += '\n';
    start = lf + 1;
  }
}

std::string fetch_variable_identifier(const CursorVariable& v) {
  return db::quote_identifier_by_family(db::ServerFlavour::Mysql, "v_" + v.name);
}

std::string cursor_procedure_name(std::string_view name, std::string_view suffix) {
  // A 48-byte name, the longest the wizard accepts, still fits with "_chunk": 10 + 48 + 6 = 64
  // bytes.
  return shortened_procedure_name("sp_cursor_", name, suffix, 45);
}

dv::Expected<std::string> quote_object_reference(std::string_view text) {
  const std::string_view t = dv::text::trim(text);
  if (t.empty() || t.find('\0') != std::string_view::npos || t.find(';') != std::string_view::npos)
    return dv::unexpected("Güvensiz veya geçersiz nesne adı: " + std::string(text));
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = t.find('.', start);
    const std::string_view part =
        strip_backquotes(dv::text::trim(t.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    // Refuses "db..t", ".t" and "t.", which would otherwise yield an empty identifier.
    if (part.empty()) return dv::unexpected("Geçersiz nesne adı: " + std::string(text));
    if (!out.empty()) out += '.';
    out += db::quote_identifier_by_family(db::ServerFlavour::Mysql, part);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

std::string normalize_column_name(std::string_view text) {
  // The outer strip may leave a backquote next to the last dot, hence the second one below:
  // "`t`.`id`" becomes "t`.`id", then "`id", then "id".
  std::string_view s = strip_backquotes(dv::text::trim(text));
  const std::size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) s = s.substr(dot + 1);
  return std::string(dv::text::trim(strip_backquotes(dv::text::trim(s))));
}

std::string strip_statement_end(std::string_view text) {
  std::string_view s = dv::text::trim(text);
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  // Only an unbroken run of ";" is removed: "a; ;" leaves "a;", which callers then refuse for its
  // ";".
  return std::string(dv::text::trim(s));
}

}  // namespace dv::procgen::cursor
