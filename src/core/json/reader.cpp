/*
 * Builds a Json tree from whatever value the cursor stands on, recursing through arrays and
 * objects, and leaves the cursor just past that value.
 */
#include "core/json/reader.h"

namespace dv::json::detail {

void read_any(Cursor& c, Json& out) {
  switch (c.kind()) {
    case Kind::Null: out = nullptr; break;
    case Kind::Bool: out = c.get_bool(); break;
    case Kind::Unsigned: out = c.get_unsigned(); break;
    case Kind::Signed: out = c.get_signed(); break;
    case Kind::Float: out = c.get_float(); break;
    // take_string moves past the value itself, so the shared next() below must not run.
    case Kind::String: out = c.take_string(); return;
    case Kind::Array: {
      out = Json::array();
      c.enter_array();
      while (c.next_element()) {
        Json item;
        read_any(c, item);
        out.push_back(std::move(item));
      }
      return;
    }
    case Kind::Object: {
      out = Json::object();
      c.enter_object();
      std::string_view key;
      while (c.next_key(key)) {
        Json item;
        read_any(c, item);
        // A repeated key overwrites the earlier entry: {"a":1,"a":2} gives a = 2.
        out[std::string(key)] = std::move(item);
      }
      return;
    }
  }
  c.next();
}

}  // namespace dv::json::detail
