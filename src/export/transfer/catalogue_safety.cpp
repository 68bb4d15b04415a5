#include "export/transfer/catalogue_safety.h"

namespace dv::export_ {

bool catalogue_text_is_safe(std::string_view text, dv::db::ServerFlavour target) {
  using dv::db::ServerFlavour;
  const bool mysql = target == ServerFlavour::Mysql || target == ServerFlavour::Mariadb;
  if (text.find(';') != std::string_view::npos || text.find("--") != std::string_view::npos ||
      text.find("/*") != std::string_view::npos)
    return false;
  char open_quote = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The MySQL family reads a backslash in a string as an escape (its
    // expressions come back so: 'it\'s'); anywhere else it is refused.
    if (mysql && c == '\\') {
      if (open_quote != '\'' && open_quote != '"') return false;
      ++i;
      continue;
    }
    if (open_quote) {
      // A doubled quote closes and reopens: the count stays right.
      if (c == open_quote) open_quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      open_quote = c;
    } else if (c == '[') {
      open_quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    }
  }
  return open_quote == 0 && depth == 0;
}

}  // namespace dv::export_
