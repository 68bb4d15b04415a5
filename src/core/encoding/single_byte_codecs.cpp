// Decoders of one byte per character: the code pages, x-user-defined, and
// the replacement encoding (all of a non-empty input is one U+FFFD).
#include "core/encoding/codec.h"

namespace dv::encoding::detail {
namespace {

class SingleByteDecoder final : public ByteDecoder {
 public:
  explicit SingleByteDecoder(const Encoding& e) : e_(e) {}
  void decode(const unsigned char* p, std::size_t n, bool, Sink& sink) override {
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned b = p[i];
      if (b < 0x80) {
        sink.out->push_back(static_cast<char>(b));
      } else if (e_.family == Family::XUserDefined) {
        sink.emit(0xF780 + b - 0x80);
      } else if (const char32_t cp = e_.high[b - 0x80]; cp != 0) {
        sink.emit(cp);
      } else {
        sink.error();
      }
    }
  }

 private:
  const Encoding& e_;
};

class ReplacementDecoder final : public ByteDecoder {
 public:
  void decode(const unsigned char*, std::size_t n, bool, Sink& sink) override {
    if (n > 0 && !done_) {
      done_ = true;
      sink.error();
    }
  }

 private:
  bool done_ = false;
};

}  // namespace

std::unique_ptr<ByteDecoder> make_single_byte_decoder(const Encoding& e) {
  if (e.family == Family::Replacement) return std::make_unique<ReplacementDecoder>();
  return std::make_unique<SingleByteDecoder>(e);
}

}  // namespace dv::encoding::detail
