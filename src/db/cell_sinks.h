// The two sinks of an engine's one cell conversion: the reply's JSON text,
// written straight from the client's buffers, and a CellValue for callers
// that hold the result. An engine's convert(..., sink) calls exactly one of
// null, boolean, integer, floating, text (valid UTF-8) or bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/text/utf8.h"
#include "db/json_out.h"
#include "db/records.h"

namespace dv::db {

// A short text on the stack: date and time values are formatted into it.
class ShortText {
 public:
  void clear() { size_ = 0; }
  void operator+=(char c) {
    if (size_ < sizeof buf_) buf_[size_++] = c;
  }
  void operator+=(std::string_view s) { append(s); }
  void append(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof buf_ - size_);
    std::memcpy(buf_ + size_, s.data(), n);
    size_ += n;
  }
  std::string_view view() const { return {buf_, size_}; }

 private:
  char buf_[48];
  std::size_t size_ = 0;
};

// Writes one value as JSON text, as write_cell_json writes its CellValue.
struct JsonCellWriter {
  std::string& out;
  void null() { out += "null"; }
  void boolean(bool v) { json_out::boolean(out, v); }
  void integer(std::int64_t v) { json_out::int64(out, v); }
  void floating(double v) { json_out::number(out, v); }
  void text(std::string_view v) { json_out::utf8_string(out, v); }  // checked by the engine
  // Checked and escaped in one pass over the value.
  void text_or_bytes(std::string_view v) {
    if (!json_out::string_if_utf8(out, v)) bytes(v);
  }
  void plain_text(std::string_view v) {
    // A date or a number: one append with its quotes instead of three.
    char quoted[64];
    if (v.size() + 2 > sizeof quoted) {
      out += '"';
      out += v;
      out += '"';
      return;
    }
    quoted[0] = '"';
    std::memcpy(quoted + 1, v.data(), v.size());
    quoted[v.size() + 1] = '"';
    out.append(quoted, v.size() + 2);
  }
  void bytes(std::string_view v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      json_out::uint(out, static_cast<unsigned char>(v[i]));
    }
    out += ']';
  }
};

// Builds the CellValue of one value.
struct CellBuilder {
  CellValue cell;
  void null() { cell = std::monostate{}; }
  void boolean(bool v) { cell = v; }
  void integer(std::int64_t v) { cell = v; }
  void floating(double v) { cell = v; }
  void text(std::string_view v) { cell = std::string(v); }
  void bytes(std::string_view v) { cell = Bytes(v.begin(), v.end()); }
};

// A value of a text column: text when it is valid UTF-8, else its bytes. A
// sink that checks while it writes takes it in one pass.
template <class Sink>
void hand_text_or_bytes(std::string_view v, Sink& sink) {
  if constexpr (requires { sink.text_or_bytes(v); }) {
    sink.text_or_bytes(v);
  } else if (dv::text::is_valid_utf8(v)) {
    sink.text(v);
  } else {
    sink.bytes(v);
  }
}

// A text of our own formatting (a date, a time): digits, signs, points,
// colons and spaces, none of which needs an escape or a UTF-8 check.
template <class Sink>
void hand_plain_text(std::string_view v, Sink& sink) {
  if constexpr (requires { sink.plain_text(v); }) {
    sink.plain_text(v);
  } else {
    sink.text(v);
  }
}

// A number's text from a server (a DECIMAL, a NUMERIC): as it is when it
// holds only digits, signs, a point and an exponent, else as any text.
inline constexpr auto kNumberChars = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : std::string_view("0123456789+-.eE")) t[c] = true;
  return t;
}();

template <class Sink>
void hand_number_text(std::string_view v, Sink& sink) {
  for (const char c : v) {
    if (!kNumberChars[static_cast<unsigned char>(c)]) return hand_text_or_bytes(v, sink);
  }
  hand_plain_text(v, sink);
}

// A held value handed to a sink as the engine's conversion hands it: the
// same one call.
template <class Sink>
void hand_cell(const CellValue& cell, Sink& sink) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          sink.null();
        } else if constexpr (std::is_same_v<V, bool>) {
          sink.boolean(v);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          sink.integer(v);
        } else if constexpr (std::is_same_v<V, double>) {
          sink.floating(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          sink.text(v);
        } else {
          sink.bytes(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
        }
      },
      cell);
}

}  // namespace dv::db
