// Declarations of records and enumerations for the one JSON reader/writer.
//
// Next to a record type, in its own namespace:
//
//   constexpr auto json_record(dv::json::Tag<SslConfig>) {
//     using dv::json::field;
//     return dv::json::record<SslConfig>("SslConfig",
//         field("mode", &SslConfig::mode, dv::json::Default),   // missing: member's initial value
//         field("ca_path", &SslConfig::ca_path),                // std::optional: missing or null is absent
//         field("name", &SslConfig::name));                     // anything else: required
//   }
//   constexpr auto json_enum(dv::json::Tag<SslMode>) {
//     return dv::json::enumeration<SslMode>("SslMode", {{"disabled", SslMode::Disabled}, ...});
//   }
//
// Record options: .deny_unknown() refuses unknown members, .all_default()
// makes every member take its initial value when missing, .no_array_form()
// refuses the positional form (an array of the member values in field order).
// A type with its own form provides json_read(Cursor&, T&) and/or
// json_write(const T&) -> Json by the same lookup.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/cursor.h"

namespace dv::json {

template <class T>
struct Tag {};

struct DefaultTag {};
inline constexpr DefaultTag Default{};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;
template <class T>
inline constexpr bool is_string_map_v = false;
template <class T, class C, class A>
inline constexpr bool is_string_map_v<std::map<std::string, T, C, A>> = true;
template <class T>
inline constexpr bool always_false_v = false;

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  bool has_default;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member, is_optional_v<M>};
}

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, DefaultTag) {
  return {key, member, true};
}

template <class T, class... F>
struct RecordDesc {
  std::string_view name;
  std::tuple<F...> fields;
  bool refuse_unknown = false;
  bool every_default = false;
  bool array_form = true;

  constexpr RecordDesc deny_unknown() const {
    RecordDesc d = *this;
    d.refuse_unknown = true;
    return d;
  }
  constexpr RecordDesc all_default() const {
    RecordDesc d = *this;
    d.every_default = true;
    return d;
  }
  constexpr RecordDesc no_array_form() const {
    RecordDesc d = *this;
    d.array_form = false;
    return d;
  }
  static constexpr std::size_t size = sizeof...(F);
};

template <class T, class... F>
constexpr RecordDesc<T, F...> record(std::string_view name, F... fields) {
  return {name, std::tuple<F...>(fields...)};
}

template <class E, std::size_t N>
struct EnumDesc {
  std::string_view name;
  std::array<std::string_view, N> texts;
  std::array<E, N> values;
};

template <class E, std::size_t N>
constexpr EnumDesc<E, N> enumeration(std::string_view name, const std::pair<std::string_view, E> (&values)[N]) {
  EnumDesc<E, N> d{name, {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    d.texts[i] = values[i].first;
    d.values[i] = values[i].second;
  }
  return d;
}

template <class T>
concept DeclaredRecord = requires { json_record(Tag<T>{}); };
template <class T>
concept DeclaredEnum = requires { json_enum(Tag<T>{}); };
template <class T>
concept CustomRead = requires(Cursor& c, T& t) { json_read(c, t); };
template <class T>
concept CustomWrite = requires(const T& t) {
  { json_write(t) } -> std::convertible_to<Json>;
};

// Calls FN(index, field) for each field of a tuple, in order.
template <class Tuple, class Fn>
constexpr void for_each_field(const Tuple& fields, Fn&& fn) {
  std::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        (fn(i++, f), ...);
      },
      fields);
}

template <DeclaredEnum E>
constexpr std::string_view enum_text(E value) {
  const auto d = json_enum(Tag<E>{});
  for (std::size_t i = 0; i < d.values.size(); ++i)
    if (d.values[i] == value) return d.texts[i];
  return {};
}

template <DeclaredEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  const auto d = json_enum(Tag<E>{});
  for (std::size_t i = 0; i < d.values.size(); ++i)
    if (d.texts[i] == text) return d.values[i];
  return std::nullopt;
}

}  // namespace dv::json
