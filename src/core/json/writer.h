// Writing declared records as ordered_json: every member present, in field
// order; absent optionals as null; enumerations as their texts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/dump.h"
#include "core/json/record.h"

namespace dv::json {

template <class T>
Json write(const T& value);

// Picks one branch at compile time and calls itself for members and elements, so a vector of
// optional ints holding 1 and nothing becomes [1,null].
template <class T>
Json write(const T& value) {
  // Tested first, so a type's own json_write wins over its record or enum declaration.
  if constexpr (CustomWrite<T>) {
    return json_write(value);
  } else if constexpr (DeclaredRecord<T>) {
    const auto d = json_record(Tag<T>{});
    Json out = Json::object();
    auto& obj = out.get_ref<Json::object_t&>();
    obj.reserve(d.size);
    for_each_field(d.fields, [&](std::size_t, const auto& f) {
      // Appends without the search for an equal key that operator[] makes, so the declared field
      // keys must be distinct.
      obj.emplace_back(std::string(f.key), write(value.*(f.member)));
    });
    return out;
  } else if constexpr (DeclaredEnum<T>) {
    return std::string(enum_text(value));
  } else if constexpr (is_optional_v<T>) {
    return value ? write(*value) : Json(nullptr);
  } else if constexpr (is_vector_v<T>) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(value.size());
    for (const auto& v : value) arr.push_back(write(v));
    return out;
  } else if constexpr (is_string_map_v<T>) {
    Json out = Json::object();
    for (const auto& [k, v] : value) out[k] = write(v);
    return out;
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, Json>) {
    // Signedness carries over: an int 7 is stored as a signed number, and ValueCursor::kind() then
    // reports Signed, not Unsigned.
    return Json(value);
  } else {
    // The condition depends on T, so it fires only when write() is instantiated for an unsupported
    // type.
    static_assert(always_false_v<T>, "no JSON writer for this type: declare json_record or json_enum");
  }
}


}  // namespace dv::json
