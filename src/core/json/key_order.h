// Records read with their object members in ascending byte order of the
// keys (of two faulty members, the first in that order decides), optionally
// with a positional form that may leave out no field, and pairs read as
// tuples of two. A record opts in with its own json_read:
//
//   inline void json_read(dv::json::Cursor& c, IrColumn& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
//
// and an enumeration with read_enum_key_ordered.
//
// Such an object is read in place from argument text: the texts of the
// members it has fields for are found in one walk, then read by key, each
// by a cursor over its own text. A value from elsewhere (parsed, or a
// file's text) is written out as argument text once, by the first such
// record met.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/argument_cursor.h"
#include "core/json/reader.h"

namespace dv::json {

struct ExactTag {};
inline constexpr ExactTag Exact{};

namespace detail {

// C's current value written out as argument text; C moves past it.
std::string argument_text(Cursor& c);

// Calls FN with C itself when C reads argument text in place, else with a
// cursor over C's current value written out as such text.
template <class Fn>
void with_argument_text(Cursor& c, Fn&& fn) {
  if (auto* in_place = dynamic_cast<ArgumentCursor*>(&c)) {
    fn(*in_place);
    return;
  }
  const std::string text = argument_text(c);
  ArgumentCursor copy(text);
  fn(copy);
}

// For each of the COUNT NAMES, the text of the value of the member of that
// name in the object at C, or an empty view (a repeated key: its last
// value); C moves past the object.
void member_texts(ArgumentCursor& c, const std::string_view* names, std::string_view* texts, std::size_t count);

// The positions of the COUNT NAMES in ascending byte order.
template <std::size_t N>
std::array<std::size_t, N> by_byte_order(const std::array<std::string_view, N>& names) {
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return names[x] < names[y]; });
  return order;
}

template <class T, class... F>
std::array<std::string_view, sizeof...(F)> field_names(const RecordDesc<T, F...>& d) {
  std::array<std::string_view, sizeof...(F)> names{};
  for_each_field(d.fields, [&](std::size_t i, const auto& f) { names[i] = f.key; });
  return names;
}

template <class T, class... F>
void read_ordered_object(ArgumentCursor& c, T& rec, const RecordDesc<T, F...>& d) {
  constexpr std::size_t n = sizeof...(F);
  static const std::array<std::string_view, n> names = field_names(d);
  static const std::array<std::size_t, n> order = by_byte_order(names);
  std::array<std::string_view, n> texts{};
  member_texts(c, names.data(), texts.data(), n);
  for (const std::size_t at : order) {
    if (texts[at].empty()) continue;
    for_each_field(d.fields, [&](std::size_t i, const auto& f) {
      if (i != at) return;
      ArgumentCursor value(texts[at]);
      read(value, rec.*(f.member));
    });
  }
  for_each_field(d.fields, [&](std::size_t i, const auto& f) {
    if (texts[i].empty() && !f.has_default) c.fail_last("missing field `" + std::string(f.key) + "`");
  });
}

template <class T, class... F>
void read_ordered_record(Cursor& c, T& out, const RecordDesc<T, F...>& d, bool exact) {
  constexpr std::size_t n = sizeof...(F);
  T rec{};
  if (c.kind() == Kind::Object) {
    with_argument_text(c, [&](ArgumentCursor& in_place) { read_ordered_object(in_place, rec, d); });
  } else if (c.kind() == Kind::Array) {
    c.enter_array();
    bool ended = false;
    for_each_field(d.fields, [&](std::size_t i, const auto& f) {
      if (!ended && !c.next_element()) ended = true;
      if (!ended) {
        read(c, rec.*(f.member));
        return;
      }
      if (exact || !f.has_default)
        c.fail_last("invalid length " + std::to_string(i) + ", expected struct " + std::string(d.name) + " with " +
                    std::to_string(n) + (n == 1 ? " element" : " elements"));
    });
    if (!ended && c.next_element()) c.fail_too_long();
  } else {
    c.fail_invalid_type("struct " + std::string(d.name));
  }
  out = std::move(rec);
}

}  // namespace detail

template <class T>
void read_key_ordered(Cursor& c, T& out) {
  detail::read_ordered_record(c, out, json_record(Tag<T>{}), false);
}

template <class T>
void read_key_ordered(Cursor& c, T& out, ExactTag) {
  detail::read_ordered_record(c, out, json_record(Tag<T>{}), true);
}

// An enumeration whose one-member object form is checked for its member
// count before the name is looked at.
template <class E>
void read_enum_key_ordered(Cursor& c, E& out) {
  if (c.kind() != Kind::Object) {
    detail::read_enum(c, out, json_enum(Tag<E>{}));
    return;
  }
  detail::with_argument_text(c, [&](ArgumentCursor& in_place) {
    static const std::string single = "invalid value: map, expected map with a single key";
    in_place.enter_object();
    std::string_view key;
    if (!in_place.next_key(key)) in_place.fail_last(single);
    const std::string name(key);
    const std::string_view value = in_place.take_text();
    if (in_place.next_key(key)) in_place.fail_last(single);
    const auto d = json_enum(Tag<E>{});
    const auto at = std::find(d.texts.begin(), d.texts.end(), name);
    if (at == d.texts.end()) in_place.fail_last(unknown_variant(name, d.texts.data(), d.texts.size()));
    ArgumentCursor unit(value);
    if (unit.kind() != Kind::Null) unit.fail_invalid_type("unit");
    out = d.values[static_cast<std::size_t>(at - d.texts.begin())];
  });
}

// A tuple of two: an array of exactly two elements.
template <class A, class B>
void json_read(Cursor& c, std::pair<A, B>& out) {
  static const std::string expected = "a tuple of size 2";
  if (c.kind() != Kind::Array) c.fail_invalid_type(expected);
  c.enter_array();
  if (!c.next_element()) c.fail_last("invalid length 0, expected " + expected);
  read(c, out.first);
  if (!c.next_element()) c.fail_last("invalid length 1, expected " + expected);
  read(c, out.second);
  if (c.next_element()) c.fail_too_long();
}

}  // namespace dv::json
