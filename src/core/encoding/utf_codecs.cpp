// UTF-8 and UTF-16 decoders.
#include <cstring>

#include "core/encoding/codec.h"
#include "core/text/utf8.h"

namespace dv::encoding::detail {
namespace {

// Holds one partly read sequence between calls, so a character may be split across chunks. E2 82
// AC sets needed to 2 and cp to 2, then cp becomes 0x82 and finally 0x20AC, which is emitted.
struct Utf8Handler {
  char32_t cp = 0;
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;

  bool handle(int byte, Sink& s) {
    if (byte == kEndOfStream) {
      if (needed == 0) return true;
      // Clearing needed lets the next end-of-stream call return true, so a cut-off sequence
      // reports one error.
      needed = 0;
      s.error();
      return false;
    }
    const auto b = static_cast<unsigned>(byte);
    if (needed == 0) {
      if (b < 0x80) {
        s.out->push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // After E0 a byte below A0 would spell a value under 0x800 in too many bytes; after ED one
        // above 9F would give a surrogate.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // After F0 a byte below 90 would be overlong, after F4 one above 8F would pass 0x10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x7;
      } else {
        // Stray continuation bytes, C0, C1 and F5 to FF end here.
        s.error();
      }
      return false;
    }
    if (b < lower || b > upper) {
      // The state is cleared because the byte is read again as a possible start: E2 41 gives one
      // error, then the letter A.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      s.put_back(byte);
      s.error();
      return false;
    }
    // The narrowed range holds for the first continuation byte only.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen != needed) return false;
    s.emit(cp);
    cp = 0;
    needed = seen = 0;
    return false;
  }
};

// Most text is ASCII or well-formed: whole runs of it are copied at once, and
// only the bytes around a fault or a chunk edge go through the handler.
class Utf8Decoder final : public ByteDecoder {
 public:
  void decode(const unsigned char* p, std::size_t n, bool last, Sink& sink) override {
    std::size_t i = 0;
    while (i < n) {
      // With a sequence pending, the next bytes belong to it and must go through the handler.
      if (slow_.handler().needed == 0) {
        const std::size_t run = well_formed_run(p + i, n - i);
        if (run > 0) {
          sink.out->append(reinterpret_cast<const char*>(p + i), run);
          i += run;
          continue;
        }
      }
      slow_.decode(p + i, 1, false, sink);
      ++i;
    }
    if (last) slow_.decode(nullptr, 0, true, sink);
  }

 private:
  static std::size_t well_formed_run(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      if (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Eight bytes with no high bit set are all ASCII, whatever the machine's byte order.
        if ((w & 0x8080808080808080ULL) == 0) {
          i += 8;
          continue;
        }
      }
      if (p[i] < 0x80) {
        ++i;
        continue;
      }
      const std::size_t len = dv::text::utf8_sequence_length(
          std::string_view(reinterpret_cast<const char*>(p), n), i);
      if (len == 0) break;
      i += len;
    }
    return i;
  }

  HandlerDecoder<Utf8Handler> slow_;
};

// Both fields use -1 for nothing held, since 0 is a valid byte.
struct Utf16Handler {
  bool big_endian = false;
  int lead_byte = -1;
  int lead_surrogate = -1;

  bool handle(int byte, Sink& s) {
    if (byte == kEndOfStream) {
      if (lead_byte < 0 && lead_surrogate < 0) return true;
      // A held byte and a held surrogate together give one error at the end.
      lead_byte = lead_surrogate = -1;
      s.error();
      return false;
    }
    if (lead_byte < 0) {
      lead_byte = byte;
      return false;
    }
    const unsigned unit = big_endian ? (static_cast<unsigned>(lead_byte) << 8) + static_cast<unsigned>(byte)
                                     : (static_cast<unsigned>(byte) << 8) + static_cast<unsigned>(lead_byte);
    lead_byte = -1;
    if (lead_surrogate >= 0) {
      const auto ls = static_cast<unsigned>(lead_surrogate);
      lead_surrogate = -1;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        s.emit(0x10000 + ((ls - 0xD800) << 10) + (unit - 0xDC00));
        return false;
      }
      // The unit is read again on its own.
      s.error();
      return take(unit, s);
    }
    return take(unit, s);
  }

  // Also takes the unit that failed to complete a pair, so a second lead surrogate in a row is
  // held in its turn.
  bool take(unsigned unit, Sink& s) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = static_cast<int>(unit);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      s.error();
    } else {
      s.emit(unit);
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<ByteDecoder> make_utf8_decoder() { return std::make_unique<Utf8Decoder>(); }

std::unique_ptr<ByteDecoder> make_utf16_decoder(bool big_endian) {
  return std::make_unique<HandlerDecoder<Utf16Handler>>(Utf16Handler{big_endian});
}

}  // namespace dv::encoding::detail
