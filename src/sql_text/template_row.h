// A text command written as one row: its argument keys with their kinds, in
// reading order, and its text with typed placeholders. A placeholder is
// {k:key} or, for a list, {k:key|separator}; k says how the value is placed:
//
//   n  a piece of a backticked name: every backtick doubled (a list joins
//      its doubled items with the separator)
//   f  a fragment the caller wrote, as given (a list joined likewise)
//   s  a MySQL string literal, quotes included
//   c  the rest of a "-- " comment: each line break goes on as "\n-- "
//   q  the inside of POSIX single quotes: each ' written '\''
//   w  one POSIX shell word: quoted unless it holds only safe characters
//   i  an integer in decimal
//   d  a number in the shortest fixed form that reads back
//
// A row with EACH writes its text once per item of that list key, the key's
// placeholders standing for the item. Any other brace is text. row_errors()
// checks at compile time that placeholders and keys agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dv::sql_text {

enum class ArgKind : std::uint8_t { Text, TextList, Integer, Number, Flag };

struct Key {
  std::string_view name;
  ArgKind kind = ArgKind::Text;
};

inline constexpr std::size_t kMaxKeys = 6;

struct TemplateRow {
  std::string_view command;
  std::array<Key, kMaxKeys> keys{};
  std::string_view text;
  std::string_view each{};

  constexpr std::size_t key_count() const {
    std::size_t n = 0;
    while (n < kMaxKeys && !keys[n].name.empty()) ++n;
    return n;
  }
  constexpr std::size_t key_index(std::string_view name) const {
    for (std::size_t i = 0; i < key_count(); ++i)
      if (keys[i].name == name) return i;
    return kMaxKeys;
  }
};

// One piece of a row's text: literal text, or a placeholder.
struct Piece {
  char place = 0;  // 0 for literal text
  std::string_view text;       // the literal, or the key
  std::string_view separator;  // of a list placeholder
  bool has_separator = false;
};

constexpr bool is_place(char c) {
  return c == 'n' || c == 'f' || c == 's' || c == 'c' || c == 'q' || c == 'w' || c == 'i' || c == 'd';
}

// The piece that starts at AT of TEXT, moving AT past it. A '{' followed by
// a lower-case letter and ':' opens a placeholder; an unclosed one is taken
// as literal text here and refused by row_errors().
constexpr Piece next_piece(std::string_view text, std::size_t& at) {
  const auto opens = [&](std::size_t i) {
    return i + 2 < text.size() && text[i] == '{' && text[i + 1] >= 'a' && text[i + 1] <= 'z' && text[i + 2] == ':';
  };
  if (opens(at)) {
    const std::size_t close = text.find('}', at);
    if (close != std::string_view::npos) {
      Piece p;
      p.place = text[at + 1];
      std::string_view body = text.substr(at + 3, close - at - 3);
      const std::size_t bar = body.find('|');
      if (bar != std::string_view::npos) {
        p.separator = body.substr(bar + 1);
        p.has_separator = true;
        body = body.substr(0, bar);
      }
      p.text = body;
      at = close + 1;
      return p;
    }
  }
  std::size_t end = at + 1;
  while (end < text.size() && !opens(end)) ++end;
  Piece p;
  p.text = text.substr(at, end - at);
  at = end;
  return p;
}

constexpr bool place_takes(char place, ArgKind kind, bool item) {
  if (item) return place != 'i' && place != 'd';
  switch (place) {
    case 'n':
    case 'f': return kind == ArgKind::Text || kind == ArgKind::TextList;
    case 's':
    case 'c':
    case 'q':
    case 'w': return kind == ArgKind::Text;
    case 'i': return kind == ArgKind::Integer;
    case 'd': return kind == ArgKind::Number;
    default: return false;
  }
}

// How many faults the row has: an unknown or unused key, a placeholder of
// the wrong kind for its key, a list without separator or a text with one, a
// malformed placeholder, an EACH that is no list key, repeated keys.
constexpr int row_errors(const TemplateRow& row) {
  int errors = 0;
  const std::size_t n = row.key_count();
  if (row.command.empty() || n == 0 || row.text.empty()) ++errors;
  for (std::size_t i = n; i < kMaxKeys; ++i) errors += row.keys[i].name.empty() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) errors += row.keys[i].name == row.keys[j].name ? 1 : 0;
  const std::size_t each = row.each.empty() ? kMaxKeys : row.key_index(row.each);
  if (!row.each.empty() && (each == kMaxKeys || row.keys[each].kind != ArgKind::TextList)) ++errors;
  std::array<bool, kMaxKeys> used{};
  for (std::size_t at = 0; at < row.text.size();) {
    const Piece p = next_piece(row.text, at);
    if (p.place == 0) {
      // A placeholder that did not close, or a letter that is no placement.
      for (std::size_t k = 0; k + 2 < p.text.size(); ++k)
        if (p.text[k] == '{' && p.text[k + 1] >= 'a' && p.text[k + 1] <= 'z' && p.text[k + 2] == ':') ++errors;
      continue;
    }
    const std::size_t k = row.key_index(p.text);
    if (!is_place(p.place) || k == kMaxKeys) {
      ++errors;
      continue;
    }
    used[k] = true;
    const bool item = k == each;
    if (!place_takes(p.place, row.keys[k].kind, item)) ++errors;
    const bool list = row.keys[k].kind == ArgKind::TextList && !item;
    if (p.has_separator != list) ++errors;
  }
  for (std::size_t i = 0; i < n; ++i) errors += used[i] ? 0 : 1;
  return errors;
}

}  // namespace dv::sql_text
