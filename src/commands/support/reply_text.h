// A command's result written as its reply's JSON text directly: the bytes
// dv::json::dump_lenient(dv::json::write(value)) gives, without building the
// value first (the tree and its dump cost a large list's reply twice over).
#pragma once

#include <string>
#include <type_traits>

#include "core/json/dump.h"
#include "core/json/record.h"
#include "db/json_out.h"

namespace dv::commands {

// Picks the writer for T at compile time and appends to OUT without clearing it, so nested values
// recurse into one buffer. The order of the branches matters: a type with its own json_write is
// written by that even if it is also a declared record.
template <class T>
void append_reply_json(std::string& out, const T& value) {
  namespace out_ = dv::db::json_out;
  using namespace dv::json;
  if constexpr (CustomWrite<T>) {
    out += dump_lenient(json_write(value));
  } else if constexpr (DeclaredRecord<T>) {
    const auto d = json_record(Tag<T>{});
    out += '{';
    for_each_field(d.fields, [&](std::size_t i, const auto& f) {
      // The comma goes before every field but the first, so two fields a=1 and b=2 give
      // {"a":1,"b":2}.
      if (i) out += ',';
      out_::value_string(out, f.key);
      out += ':';
      append_reply_json(out, value.*(f.member));
    });
    out += '}';
  } else if constexpr (DeclaredEnum<T>) {
    out_::value_string(out, enum_text(value));
  } else if constexpr (is_optional_v<T>) {
    if (value) {
      append_reply_json(out, *value);
    } else {
      // An empty optional is written as null, so a record keeps its key even when the field has no
      // value.
      out += "null";
    }
  } else if constexpr (is_vector_v<T>) {
    out += '[';
    bool first = true;
    for (const auto& v : value) {
      if (!first) out += ',';
      first = false;
      append_reply_json(out, v);
    }
    out += ']';
  } else if constexpr (is_string_map_v<T>) {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : value) {
      if (!first) out += ',';
      first = false;
      out_::value_string(out, k);
      out += ':';
      append_reply_json(out, v);
    }
    out += '}';
  } else if constexpr (std::is_same_v<T, bool>) {
    // Must come before the integer branches: bool is an integral type too and, being unsigned,
    // would otherwise reach the uint writer.
    out_::boolean(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out_::int64(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    out_::uint(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    out_::value_number(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out_::value_string(out, value);
  } else if constexpr (std::is_same_v<T, Json>) {
    out += dump_lenient(value);
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated for an
    // unsupported type.
    static_assert(always_false_v<T>, "no JSON writer for this type: declare json_record or json_enum");
  }
}

}  // namespace dv::commands
