#include "core/json/key_order.h"

namespace dv::json::detail {

std::string argument_text(Cursor& c) {
  Json value;
  read_any(c, value);
  // Built in code, a string may hold bad UTF-8: replaced, not thrown.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void member_texts(ArgumentCursor& c, const std::string_view* names, std::string_view* texts, std::size_t count) {
  c.enter_object();
  std::string_view key;
  while (c.next_key(key)) {
    std::size_t i = 0;
    while (i < count && names[i] != key) ++i;
    if (i < count) {
      texts[i] = c.take_text();
    } else {
      c.skip();
    }
  }
}

}  // namespace dv::json::detail
