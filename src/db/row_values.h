// A statement's rows value by value, straight from the client's buffers, for
// callers that turn them into text of their own (the client dump's
// literals). Integers come exactly as stored: a TINYINT(1) as its integer,
// not a boolean, an unsigned value past the signed range through
// unsigned_integer, and DECIMAL digits through decimal.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::db {

class RowValueSink {
 public:
  virtual ~RowValueSink() = default;
  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  virtual void integer(std::int64_t v) = 0;
  virtual void unsigned_integer(std::uint64_t v) = 0;
  virtual void floating(double v) = 0;
  virtual void decimal(std::string_view digits) = 0;
  virtual void text(std::string_view v) = 0;  // valid UTF-8
  virtual void bytes(std::string_view v) = 0;
  // After the last value of each row; false stops the read, and the rest
  // of the rows is not handed over.
  virtual bool end_row() = 0;
};

// A sink of an engine's cell conversion that takes integers exactly as
// stored (see RowValueSink).
template <class Sink>
concept ExactIntegerSink = requires(Sink& s, std::uint64_t u, std::string_view d) {
  s.unsigned_integer(u);
  s.decimal(d);
};

}  // namespace dv::db
