/*
 * Expands a template row into text. The row is first split into literal and key pieces, then each
 * key is resolved to its index in the argument array, and finally the pieces are written in order.
 * A row that names an "each" key is written once per item of that list; other rows are written
 * once.
 */
#include "sql_text/render.h"

#include "sql_text/placing.h"

namespace dv::sql_text {

namespace {

// An unlisted letter falls to the default and is placed without escaping, so a new placement needs
// its own case here.
void place_text(std::string& out, char place, std::string_view text) {
  switch (place) {
    case 'n': append_name_piece(out, text); break;
    case 's': append_mysql_literal(out, text); break;
    case 'c': append_comment_rest(out, text); break;
    case 'q': append_single_quoted_inside(out, text); break;
    case 'w': append_shell_word(out, text); break;
    default: out += text;
  }
}

void place(std::string& out, const Piece& p, const Key& key, const Arg& arg) {
  switch (key.kind) {
    case ArgKind::TextList:
      // Every item is escaped separately, while the separator goes in as written.
      for (std::size_t i = 0; i < arg.list->size(); ++i) {
        if (i) out += p.separator;
        place_text(out, p.place, (*arg.list)[i]);
      }
      break;
    case ArgKind::Integer: append_integer(out, arg.integer); break;
    case ArgKind::Number: append_number(out, arg.number); break;
    case ArgKind::Text:
    case ArgKind::Flag: place_text(out, p.place, arg.text); break;
  }
}

}  // namespace

std::string render(const TemplateRow& row, const Arg* args) {
  std::vector<Piece> pieces;
  std::size_t literal = 0;
  for (std::size_t at = 0; at < row.text.size();) {
    pieces.push_back(next_piece(row.text, at));
    if (pieces.back().place == 0) literal += pieces.back().text.size();
  }
  // Literal pieces keep index 0, which is also a real key's index, so later code must test place
  // before trusting key_of.
  std::vector<std::size_t> key_of(pieces.size());
  std::size_t values = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].place == 0) continue;
    key_of[i] = row.key_index(pieces[i].text);
    const Arg& a = args[key_of[i]];
    values += a.list ? a.list->size() : a.text.size();
  }

  std::string out;
  // kMaxKeys stands for "no repeated key".
  const std::size_t each = row.each.empty() ? kMaxKeys : row.key_index(row.each);
  if (each == kMaxKeys) {
    out.reserve(literal + values + 16);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].place == 0) {
        out += pieces[i].text;
      } else {
        place(out, pieces[i], row.keys[key_of[i]], args[key_of[i]]);
      }
    }
    return out;
  }

  // The argument of the repeated key must be a list, as the pointer is followed unchecked. An
  // empty list gives an empty text, literals included.
  const std::vector<std::string>& items = *args[each].list;
  std::size_t item_bytes = 0;
  for (const std::string& item : items) item_bytes += item.size();
  std::size_t fixed = literal;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].place != 0 && key_of[i] != each) fixed += args[key_of[i]].text.size();
  out.reserve(items.size() * (fixed + 8) + item_bytes * 2);
  for (const std::string& item : items) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].place == 0) {
        out += pieces[i].text;
      } else if (key_of[i] == each) {
        // Here the key stands for the current item, not the joined list: "DROP ", the key and ";"
        // with items a and b give "DROP a;DROP b;". Other keys repeat their full value each time.
        place_text(out, pieces[i].place, item);
      } else {
        place(out, pieces[i], row.keys[key_of[i]], args[key_of[i]]);
      }
    }
  }
  return out;
}

}  // namespace dv::sql_text
