// Records read with their object members in ascending byte order of the
// keys (of two faulty members, the first in that order decides), optionally
// with a positional form that may leave out no field, and pairs read as
// tuples of two. A record opts in with its own json_read:
//
//   inline void json_read(dv::json::Cursor& c, IrColumn& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }
//
// and an enumeration with read_enum_key_ordered.
//
// The first such record met copies its value once into a tree that a
// SortedValueCursor walks; the records nested in it read from that.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/json/reader.h"

namespace dv::json {

// A cursor over a parsed value whose objects yield their members by key.
class SortedValueCursor final : public Cursor {
 public:
  explicit SortedValueCursor(const Json& root) : cur_(&root) {}

  Kind kind() const override;
  bool get_bool() const override { return cur_->get<bool>(); }
  std::uint64_t get_unsigned() const override { return cur_->get<std::uint64_t>(); }
  std::int64_t get_signed() const override { return cur_->get<std::int64_t>(); }
  double get_float() const override { return cur_->get<double>(); }
  std::string_view get_string() const override { return cur_->get_ref<const std::string&>(); }
  std::string take_string() override;
  void next() override { cur_ = nullptr; }
  void skip() override { cur_ = nullptr; }
  void enter_object() override;
  bool next_key(std::string_view& key) override;
  void enter_array() override;
  bool next_element() override;
  bool from_text() const override { return false; }
  [[noreturn]] void fail_too_long() const override;

 protected:
  std::string position(bool) const override { return {}; }

 private:
  struct Frame {
    const Json* node;
    std::size_t index;
    std::size_t size;
    std::vector<std::size_t> order;  // object members by key
  };
  const Json* cur_;
  std::vector<Frame> stack_;
};

struct ExactTag {};
inline constexpr ExactTag Exact{};

namespace detail {

template <class T, class... F>
void read_ordered_record(Cursor& c, T& out, const RecordDesc<T, F...>& d, bool exact) {
  constexpr std::size_t n = sizeof...(F);
  T rec{};
  if (c.kind() == Kind::Object) {
    c.enter_object();
    std::array<bool, n> seen{};
    std::string_view key;
    while (c.next_key(key)) {
      bool matched = false;
      for_each_field(d.fields, [&](std::size_t i, const auto& f) {
        if (matched || f.key != key) return;
        matched = true;
        seen[i] = true;
        read(c, rec.*(f.member));
      });
      if (!matched) c.skip();
    }
    for_each_field(d.fields, [&](std::size_t i, const auto& f) {
      if (!seen[i] && !f.has_default) c.fail_last("missing field `" + std::string(f.key) + "`");
    });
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

// Calls FN with a cursor whose objects yield their members by key: C itself
// when it is one, else one over a copy of C's current value.
template <class Fn>
void with_sorted_cursor(Cursor& c, Fn&& fn) {
  if (auto* sorted = dynamic_cast<SortedValueCursor*>(&c)) {
    fn(*sorted);
    return;
  }
  Json value;
  read_any(c, value);
  SortedValueCursor sorted(value);
  fn(sorted);
}

}  // namespace detail

template <class T>
void read_key_ordered(Cursor& c, T& out) {
  detail::with_sorted_cursor(c, [&](Cursor& s) { detail::read_ordered_record(s, out, json_record(Tag<T>{}), false); });
}

template <class T>
void read_key_ordered(Cursor& c, T& out, ExactTag) {
  detail::with_sorted_cursor(c, [&](Cursor& s) { detail::read_ordered_record(s, out, json_record(Tag<T>{}), true); });
}

// An enumeration whose one-member object form is checked for its member
// count before the name is looked at.
template <class E>
void read_enum_key_ordered(Cursor& c, E& out) {
  if (c.kind() != Kind::Object) {
    detail::read_enum(c, out, json_enum(Tag<E>{}));
    return;
  }
  Json value;
  detail::read_any(c, value);
  if (value.size() != 1) c.fail_last("invalid value: map, expected map with a single key");
  SortedValueCursor one(value);
  detail::read_enum(one, out, json_enum(Tag<E>{}));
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
