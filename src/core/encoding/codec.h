// The decoders' common frame: each encoding's handler takes one byte at a
// time (kEndOfStream at the end), as the Standard writes its algorithms, and
// may put bytes back in front of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/encoding/encoding.h"
#include "core/text/utf8.h"

namespace dv::encoding::detail {

inline constexpr int kEndOfStream = -1;

// Where a handler puts its output, its errors and the bytes it gives back.
struct Sink {
  std::string* out = nullptr;
  std::size_t errors = 0;
  int back[3] = {};
  int nback = 0;

  void emit(char32_t cp) { dv::text::append_utf8(*out, cp); }
  void error() {
    ++errors;
    out->append("\xEF\xBF\xBD");
  }
  // Puts B in front of the input (the last one put back is read first).
  void put_back(int b) { back[nback++] = b; }
};

class ByteDecoder {
 public:
  virtual ~ByteDecoder() = default;
  virtual void decode(const unsigned char* p, std::size_t n, bool last, Sink& sink) = 0;
};

// Runs a handler H: bool H::handle(int byte, Sink&), true when it has
// finished at kEndOfStream.
template <class H>
class HandlerDecoder final : public ByteDecoder {
 public:
  explicit HandlerDecoder(H h = H{}) : h_(std::move(h)) {}
  void decode(const unsigned char* p, std::size_t n, bool last, Sink& sink) override {
    for (std::size_t i = 0; i < n;) {
      if (sink.nback > 0) {
        int b = sink.back[--sink.nback];
        if (b != kEndOfStream) h_.handle(b, sink);
        continue;
      }
      h_.handle(p[i++], sink);
    }
    drain(sink);
    if (!last) return;
    for (;;) {
      drain(sink);
      if (h_.handle(kEndOfStream, sink) && sink.nback == 0) break;
    }
  }
  const H& handler() const { return h_; }

 private:
  void drain(Sink& sink) {
    while (sink.nback > 0) {
      int b = sink.back[--sink.nback];
      if (b != kEndOfStream) h_.handle(b, sink);
    }
  }
  H h_;
};

std::unique_ptr<ByteDecoder> make_utf8_decoder();
std::unique_ptr<ByteDecoder> make_utf16_decoder(bool big_endian);
std::unique_ptr<ByteDecoder> make_single_byte_decoder(const Encoding& e);
std::unique_ptr<ByteDecoder> make_cjk_decoder(const Encoding& e);

}  // namespace dv::encoding::detail
