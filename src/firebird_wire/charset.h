// The character set of a connection: its Firebird name and, for sets other
// than UTF-8, a codec that converts strictly to and from UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::firebird_wire {

class TextCodec {
 public:
  virtual ~TextCodec() = default;
  virtual std::string name() const = 0;
  // Errors are the codec's own text.
  virtual Expected<std::string> encode(std::string_view utf8) const = 0;
  virtual Expected<std::string> decode(std::string_view bytes) const = 0;
};

struct Charset {
  std::string firebird_name = "UTF8";
  std::shared_ptr<const TextCodec> codec;  // none: text travels as UTF-8

  static Charset utf8() { return {}; }
};

}  // namespace dv::firebird_wire
