// The one strict JSON record reader: read_text for JSON text (messages end
// with " at line L column C"), read_json for an already parsed value. Types:
// bool, integers (range checked), double/float, std::string, std::optional
// (null is absent), std::vector, std::map<std::string, T>, Json (any value),
// and every record or enumeration declared in record.h.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/cursor.h"
#include "core/json/record.h"
#include "core/json/text_cursor.h"
#include "core/json/value_cursor.h"

namespace dv::json {

// Declared ahead of its definition because the record reader below recurses through it for
// members.
template <class T>
void read(Cursor& c, T& out);

namespace detail {

// Names the type in refusals by width and sign alone; sizes other than 1, 2 and 4 count as 64
// bits.
template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// Accepts either integer kind if the value is in range; a Float is refused even when its value is
// whole, so 1.0 does not read as an integer.
template <class I>
void read_integer(Cursor& c, I& out) {
  constexpr std::string_view name = integer_name<I>();
  using L = std::numeric_limits<I>;
  if (c.kind() == Kind::Unsigned) {
    std::uint64_t v = c.get_unsigned();
    // Compared in 64 bits before narrowing: 256 for a std::uint8_t is refused here, where the cast
    // alone would give 0.
    if (v > static_cast<std::uint64_t>(L::max()))
      c.fail("invalid value: " + describe_unsigned(v) + ", expected " + std::string(name));
    out = static_cast<I>(v);
    c.next();
    return;
  }
  if (c.kind() == Kind::Signed) {
    std::int64_t v = c.get_signed();
    bool ok;
    if constexpr (std::is_signed_v<I>) {
      ok = v >= static_cast<std::int64_t>(L::min()) && v <= static_cast<std::int64_t>(L::max());
    } else {
      // The sign is tested first, since -1 cast to 64 unsigned bits is the largest std::uint64_t
      // and would pass the second test for that type.
      ok = v >= 0 && static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(L::max());
    }
    if (!ok) c.fail("invalid value: " + describe_signed(v) + ", expected " + std::string(name));
    out = static_cast<I>(v);
    c.next();
    return;
  }
  c.fail_invalid_type(name);
}

// Accepts all three number kinds, so 3 reads as 3.0; integers beyond 2^53 may be rounded in a
// double, and a float rounds sooner.
template <class F>
void read_floating(Cursor& c, F& out) {
  switch (c.kind()) {
    case Kind::Unsigned: out = static_cast<F>(c.get_unsigned()); break;
    case Kind::Signed: out = static_cast<F>(c.get_signed()); break;
    case Kind::Float: out = static_cast<F>(c.get_float()); break;
    default: c.fail_invalid_type(sizeof(F) == 4 ? "f32" : "f64");
  }
  c.next();
}

void read_any(Cursor& c, Json& out);

template <class T, class... F>
void read_record(Cursor& c, T& out, const RecordDesc<T, F...>& d) {
  constexpr std::size_t n = sizeof...(F);
  // Reading goes into a fresh record, whose initial values stand for missing members; OUT is
  // assigned at the end, so a refusal thrown midway leaves it as it was.
  T rec{};
  if (c.kind() == Kind::Object) {
    c.enter_object();
    std::array<bool, n> seen{};
    std::string_view key;
    while (c.next_key(key)) {
      bool matched = false;
      for_each_field(d.fields, [&](std::size_t i, const auto& f) {
        // Testing matched first ends the search at one field, and keeps KEY from being looked at
        // again once the member's value has been read.
        if (matched || f.key != key) return;
        matched = true;
        if (seen[i]) c.fail_last("duplicate field `" + std::string(key) + "`");
        seen[i] = true;
        read(c, rec.*(f.member));
      });
      if (matched) continue;
      if (d.refuse_unknown) {
        std::array<std::string_view, n> names{};
        for_each_field(d.fields, [&](std::size_t i, const auto& f) { names[i] = f.key; });
        c.fail_last(unknown_field(key, names.data(), n));
      }
      c.skip();
    }
    // Missing members are checked after all were read, in field order.
    for_each_field(d.fields, [&](std::size_t i, const auto& f) {
      if (!seen[i] && !f.has_default && !d.every_default)
        c.fail_last("missing field `" + std::string(f.key) + "`");
    });
  } else if (c.kind() == Kind::Array && d.array_form) {
    c.enter_array();
    bool ended = false;
    for_each_field(d.fields, [&](std::size_t i, const auto& f) {
      // next_element moves past the closing bracket when it returns false, so ENDED keeps it from
      // being called again for the remaining fields.
      if (!ended && !c.next_element()) ended = true;
      if (!ended) {
        read(c, rec.*(f.member));
        return;
      }
      // With three fields, [1] runs out at i = 1: that field is refused with "invalid length 1"
      // unless it may be missing, in which case the next one is checked.
      if (!f.has_default && !d.every_default)
        c.fail_last("invalid length " + std::to_string(i) + ", expected struct " + std::string(d.name) + " with " +
                    std::to_string(n) + (n == 1 ? " element" : " elements"));
    });
    // After the last field this call also moves past the closing bracket; a further element is
    // refused.
    if (!ended && c.next_element()) c.fail_too_long();
  } else {
    c.fail_invalid_type("struct " + std::string(d.name));
  }
  out = std::move(rec);
}

template <class E, std::size_t N>
void read_enum(Cursor& c, E& out, const EnumDesc<E, N>& d) {
  // LAST tells where the fault is placed: a string is still the current value, while an object key
  // has already been passed by next_key.
  auto set = [&](std::string_view text, bool last) {
    for (std::size_t i = 0; i < N; ++i) {
      if (d.texts[i] == text) {
        out = d.values[i];
        return;
      }
    }
    std::string msg = unknown_variant(text, d.texts.data(), N);
    if (last) c.fail_last(msg);
    c.fail(msg);
  };
  auto not_single = [&]() {
    if (c.from_text()) c.fail_last("expected value");
    c.fail("invalid value: map, expected map with a single key");
  };
  switch (c.kind()) {
    case Kind::String:
      set(c.get_string(), false);
      c.next();
      return;
    case Kind::Object: {
      // {"text": null} names the value too.
      c.enter_object();
      std::string_view key;
      if (!c.next_key(key)) not_single();
      set(key, true);
      if (c.kind() != Kind::Null) c.fail_invalid_type("unit");
      c.next();
      // Needed for a good value too: the call moves past the closing brace, and a second member is
      // refused.
      if (c.next_key(key)) not_single();
      return;
    }
    default:
      if (c.from_text()) c.fail("expected value");
      c.fail_invalid_type("string or map");
  }
}

}  // namespace detail

template <class T>
void read(Cursor& c, T& out) {
  // The order of the branches matters: a type's own json_read wins over a declared form, and bool
  // comes before the integers because std::is_integral_v<bool> is true.
  if constexpr (CustomRead<T>) {
    json_read(c, out);
  } else if constexpr (DeclaredRecord<T>) {
    detail::read_record(c, out, json_record(Tag<T>{}));
  } else if constexpr (DeclaredEnum<T>) {
    detail::read_enum(c, out, json_enum(Tag<T>{}));
  } else if constexpr (std::is_same_v<T, bool>) {
    if (c.kind() != Kind::Bool) c.fail_invalid_type("a boolean");
    out = c.get_bool();
    c.next();
  } else if constexpr (std::is_integral_v<T>) {
    detail::read_integer(c, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    detail::read_floating(c, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (c.kind() != Kind::String) c.fail_invalid_type("a string");
    out = c.take_string();
  } else if constexpr (is_optional_v<T>) {
    if (c.kind() == Kind::Null) {
      out.reset();
      c.next();
    } else {
      out.emplace();
      read(c, *out);
    }
  } else if constexpr (is_vector_v<T>) {
    if (c.kind() != Kind::Array) c.fail_invalid_type("a sequence");
    out.clear();
    c.enter_array();
    while (c.next_element()) {
      out.emplace_back();
      read(c, out.back());
    }
  } else if constexpr (is_string_map_v<T>) {
    if (c.kind() != Kind::Object) c.fail_invalid_type("a map");
    out.clear();
    c.enter_object();
    std::string_view key;
    while (c.next_key(key)) read(c, out[std::string(key)]);
  } else if constexpr (std::is_same_v<T, Json>) {
    detail::read_any(c, out);
  } else {
    static_assert(always_false_v<T>, "no JSON reader for this type: declare json_record or json_enum");
  }
}

// Reads a T from the cursor, turning a refusal into its message.
template <class T>
Expected<T> read_from(Cursor& c) {
  T out{};
  try {
    read(c, out);
  } catch (ReadError& e) {
    return unexpected(std::move(e.message));
  }
  return out;
}

// Reads a T from JSON text: one value, whitespace around it, nothing else.
template <class T>
Expected<T> read_text(std::string_view text) {
  TextCursor c(text);
  // Checked before any walk: a faulty text can leave a partial token list, and an empty one leaves
  // none, so reading the current token could run outside it.
  if (c.syntax_error()) return unexpected(*c.syntax_error());
  return read_from<T>(c);
}

// Reads a T from a parsed value.
template <class T>
Expected<T> read_json(const Json& value) {
  ValueCursor c(value);
  return read_from<T>(c);
}

}  // namespace dv::json
