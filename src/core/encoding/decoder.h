// A streaming decoder to UTF-8: chunks may cut a sequence anywhere, the state
// is kept until the next chunk. Malformed input becomes U+FFFD, as the
// Standard's decoders prescribe; decoding never fails.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/encoding/encoding.h"

namespace dv::encoding {

namespace detail {
class ByteDecoder;
}  // namespace detail

class Decoder {
 public:
  // A byte-order mark at the start (EF BB BF, FE FF, FF FE) picks UTF-8,
  // UTF-16BE or UTF-16LE over ENCODING and is not delivered.
  explicit Decoder(const Encoding& encoding);
  ~Decoder();
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;

  // Appends the text of BYTES to OUT; LAST ends the stream (a cut-off
  // sequence then gives U+FFFD).
  void decode(std::string_view bytes, bool last, std::string& out);

  // How many U+FFFD replaced malformed input so far.
  std::size_t replacements() const;

 private:
  const Encoding* label_;
  std::unique_ptr<detail::ByteDecoder> codec_;
  std::string head_;  // bytes held while the mark is not yet decided
  std::size_t errors_ = 0;
};

// The whole of BYTES decoded (with the mark sniffed).
struct DecodedText {
  std::string text;
  std::size_t replacements = 0;
};
DecodedText decode_all(const Encoding& encoding, std::string_view bytes);

}  // namespace dv::encoding
