// A pull cursor over one JSON value, read either from parsed text (with
// positions for messages) or from an already parsed ordered_json (command
// arguments). Record readers walk it; they never see which source it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace dv::json {

using Json = nlohmann::ordered_json;

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// Thrown by Cursor::fail and caught by the entry points (read_text,
// read_json); it never leaves this module's entry points.
struct ReadError {
  std::string message;
};

class Cursor {
 public:
  virtual ~Cursor() = default;

  // Kind of the current value.
  virtual Kind kind() const = 0;
  // Scalars of the current value; valid only for the matching kind.
  virtual bool get_bool() const = 0;
  virtual std::uint64_t get_unsigned() const = 0;
  virtual std::int64_t get_signed() const = 0;
  virtual double get_float() const = 0;
  virtual std::string_view get_string() const = 0;
  // Takes the current string value and moves past it.
  virtual std::string take_string() = 0;
  // Moves past the current scalar (or skips any value, nested ones included).
  virtual void next() = 0;
  virtual void skip() = 0;

  // The current value must be an object/array. next_key and next_element make
  // the member's value current and return true, or consume the closing
  // bracket and return false.
  virtual void enter_object() = 0;
  virtual bool next_key(std::string_view& key) = 0;
  virtual void enter_array() = 0;
  virtual bool next_element() = 0;

  // True when reading parsed text: some faults are syntax errors there.
  virtual bool from_text() const = 0;

  // Fails at the current value, or at the token just consumed.
  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_last(std::string message) const;
  // An array holds more elements than the record reading it has fields.
  [[noreturn]] virtual void fail_too_long() const = 0;

  // "invalid type: <current value>, expected <expected>".
  [[noreturn]] void fail_invalid_type(std::string_view expected) const;
  // Description of the current value as messages give it: "null",
  // "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
  // "sequence", "map".
  std::string describe() const;

 protected:
  // " at line L column C", or empty where there is no text.
  virtual std::string position(bool last) const = 0;
};

// Message helpers, shared by the generic readers and hand-written ones.
std::string describe_float(double v);
std::string describe_string(std::string_view s);
std::string describe_unsigned(std::uint64_t v);
std::string describe_signed(std::int64_t v);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, std::size_t count);
std::string unknown_variant(std::string_view given, const std::string_view* names, std::size_t count);
std::string unknown_field(std::string_view given, const std::string_view* names, std::size_t count);

}  // namespace dv::json
