#include "table_tools/text_match.h"

#include <cstdint>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/unicode.h"

namespace dv::table_tools {

namespace {

struct Chars {
  std::vector<std::int32_t> points;   // compared: as is, or lower-cased
  std::vector<std::size_t> offsets;   // byte offset of each, and the end
};

std::int32_t lower_first(std::int32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c < 0x80) return c;
  const std::string lower = dv::text::to_lower_full(c);
  if (lower.empty()) return c;
  std::size_t at = 0;
  return dv::text::next_code_point(lower, at);
}

Chars decode(std::string_view s, bool fold) {
  Chars out;
  out.points.reserve(s.size());
  out.offsets.reserve(s.size() + 1);
  for (std::size_t at = 0; at < s.size();) {
    out.offsets.push_back(at);
    const std::int32_t c = dv::text::next_code_point(s, at);
    out.points.push_back(fold ? lower_first(c) : c);
  }
  out.offsets.push_back(s.size());
  return out;
}

bool is_word_character(std::int32_t c) { return c == '_' || dv::text::is_alphabetic(c) || dv::text::is_numeric(c); }

// The character that starts at byte AT of S, as it stands (for the word test).
std::int32_t raw_at(std::string_view s, std::size_t at) { return dv::text::next_code_point(s, at); }

}  // namespace

Replaced replace_in_text(std::string_view cell, std::string_view search, std::string_view replacement,
                         bool case_sensitive, bool whole_word) {
  Replaced out;
  if (search.empty()) {
    out.text = cell;
    return out;
  }
  // With case, an occurrence is the search's own bytes: a cell without
  // them holds none, and most cells are passed over so.
  if (case_sensitive && cell.find(search) == std::string_view::npos) {
    out.text = cell;
    return out;
  }
  const Chars t = decode(cell, !case_sensitive);
  const Chars s = decode(search, !case_sensitive);
  const std::size_t n = t.points.size();
  const std::size_t m = s.points.size();
  out.text.reserve(cell.size());
  std::size_t copied_from = 0;  // byte offset in CELL not yet written out
  for (std::size_t i = 0; i + m <= n;) {
    bool candidate = true;
    for (std::size_t k = 0; k < m; ++k) {
      if (t.points[i + k] != s.points[k]) {
        candidate = false;
        break;
      }
    }
    if (candidate && whole_word) {
      if (i > 0 && is_word_character(raw_at(cell, t.offsets[i - 1]))) candidate = false;
      if (candidate && i + m < n && is_word_character(raw_at(cell, t.offsets[i + m]))) candidate = false;
    }
    if (!candidate) {
      ++i;
      continue;
    }
    out.text.append(cell.substr(copied_from, t.offsets[i] - copied_from));
    out.text.append(replacement);
    ++out.count;
    i += m;
    copied_from = t.offsets[i];
  }
  out.text.append(cell.substr(copied_from));
  return out;
}

bool is_text_like_column(const dv::db::DataType& type) {
  using K = dv::db::DataType::Kind;
  if (type.kind == K::Varchar || type.kind == K::Text) return true;
  if (type.kind != K::Raw) return false;
  const std::string name = dv::text::ascii_lower(type.raw);
  for (std::string_view word : {"char", "text", "clob", "json", "enum", "set"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace dv::table_tools
