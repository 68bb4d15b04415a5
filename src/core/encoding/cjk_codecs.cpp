// Decoders of the multi-byte encodings (gb18030 and GBK, Big5, EUC-JP,
// ISO-2022-JP, Shift_JIS, EUC-KR), byte by byte as the Standard writes them.
#include <algorithm>

#include "core/encoding/codec.h"
#include "core/encoding/index_lookup.h"

namespace dv::encoding::detail {

// Returns 0 for a pointer without a character: those in the gap between 39419 and 189000, and
// those above 1237575. The caller turns 0 into an error.
char32_t gb18030_range_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  // Answered before the search, since the range arithmetic would give another code point;
  // gb18030_range_pointer in the encoder has the reverse case.
  if (pointer == 7457) return 0xE7C7;
  const auto* end = tables::kGb18030Ranges + tables::kGb18030RangesSize;
  // Finds the first range that starts after the pointer; the one before it holds the pointer. This
  // needs the ranges sorted by pointer.
  const auto* it = std::upper_bound(tables::kGb18030Ranges, end, pointer,
                                    [](std::uint32_t p, const tables::Gb18030Range& r) { return p < r.pointer; });
  --it;  // the first range starts at pointer 0
  return it->code_point + (pointer - it->pointer);
}

namespace {

constexpr bool is_ascii(int b) { return b >= 0 && b < 0x80; }
constexpr bool in(int b, int lo, int hi) { return b >= lo && b <= hi; }

// A failed pair: an ASCII second byte is read again on its own.
inline void pair_error(int byte, Sink& s) {
  if (is_ascii(byte)) s.put_back(byte);
  s.error();
}

// Reads one, two or four bytes per character. The fields hold the bytes seen so far, 0 meaning not
// seen, and they fill in order, so the longest prefix is tested first.
struct Gb18030Handler {
  int first = 0, second = 0, third = 0;

  bool handle(int byte, Sink& s) {
    if (byte == kEndOfStream) {
      if (first == 0 && second == 0 && third == 0) return true;
      first = second = third = 0;
      // A cut-off sequence gives one U+FFFD; the next end-of-stream call finds the fields empty
      // and returns true.
      s.error();
      return false;
    }
    if (third != 0) {
      if (!in(byte, 0x30, 0x39)) {
        // Bytes put back are read last in, first out, so pushing in reverse order replays second,
        // third, byte. Only the first byte is consumed by the error. This fills all three slots of
        // Sink::back.
        s.put_back(byte);
        s.put_back(third);
        s.put_back(second);
        first = second = third = 0;
        s.error();
        return false;
      }
      // Mixed-radix number of the four bytes, with 126 values for the first and third and 10 for
      // the second and fourth. 90 30 81 30 gives 15 * 12600 = 189000, the start of the upper
      // range.
      const auto pointer = static_cast<std::uint32_t>(((first - 0x81) * (10 * 126 * 10)) +
                                                      ((second - 0x30) * (10 * 126)) + ((third - 0x81) * 10) +
                                                      byte - 0x30);
      first = second = third = 0;
      const char32_t cp = gb18030_range_code_point(pointer);
      if (cp == 0) s.error();
      else s.emit(cp);
      return false;
    }
    if (second != 0) {
      if (in(byte, 0x81, 0xFE)) {
        third = byte;
        return false;
      }
      s.put_back(byte);
      s.put_back(second);
      first = second = 0;
      s.error();
      return false;
    }
    if (first != 0) {
      if (in(byte, 0x30, 0x39)) {
        second = byte;
        return false;
      }
      // The lead is cleared before anything else, so a byte put back by pair_error starts a new
      // character.
      const int lead = first;
      first = 0;
      // Trail bytes leave out 0x7F, so the offset grows by one after it: 0x7E gives 62 and 0x80
      // gives 63, which makes 190 trails for each lead.
      const int offset = byte < 0x7F ? 0x40 : 0x41;
      char32_t cp = 0;
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFE))
        cp = index_code_point(tables::kGb18030, static_cast<std::uint32_t>((lead - 0x81) * 190 + (byte - offset)));
      if (cp != 0) s.emit(cp);
      else pair_error(byte, s);
      return false;
    }
    if (is_ascii(byte)) s.emit(static_cast<char32_t>(byte));
    else if (byte == 0x80) s.emit(0x20AC);
    else if (in(byte, 0x81, 0xFE)) first = byte;
    else s.error();
    return false;
  }
};

// The encodings of a lead byte and one trail byte. RULES has
// bool pair(lead, byte, Sink&) (false: no character) and
// void single(byte, Sink&, int& lead) for a byte outside a pair.
template <class Rules>
struct LeadTrailHandler {
  // The pending lead byte, or 0 when the next byte starts a character.
  int lead = 0;

  bool handle(int byte, Sink& s) {
    if (byte == kEndOfStream) {
      if (lead == 0) return true;
      lead = 0;
      s.error();
      return false;
    }
    if (lead != 0) {
      // Cleared before the pair is judged, because an ASCII trail that fails is put back and must
      // then reach single, not pair.
      const int l = lead;
      lead = 0;
      if (!Rules::pair(l, byte, s)) pair_error(byte, s);
      return false;
    }
    Rules::single(byte, s, lead);
    return false;
  }
};

// 157 trails for each lead: 63 in 0x40-0x7E and 94 in 0xA1-0xFE. The offset 0x62 closes the gap,
// as 0xA1 - 0x62 = 63 follows 0x7E - 0x40 = 62.
struct Big5Rules {
  static bool pair(int l, int byte, Sink& s) {
    const int offset = byte < 0x7F ? 0x40 : 0x62;
    if (!in(byte, 0x40, 0x7E) && !in(byte, 0xA1, 0xFE)) return false;
    const auto pointer = static_cast<std::uint32_t>((l - 0x81) * 157 + (byte - offset));
    // These four pointers stand for a letter plus a combining mark, two code points that one index
    // entry cannot hold. Bytes 88 62 give 7 * 157 + 34 = 1133.
    switch (pointer) {
      case 1133: s.emit(0x00CA); s.emit(0x0304); return true;
      case 1135: s.emit(0x00CA); s.emit(0x030C); return true;
      case 1164: s.emit(0x00EA); s.emit(0x0304); return true;
      case 1166: s.emit(0x00EA); s.emit(0x030C); return true;
      default: break;
    }
    const char32_t cp = index_code_point(tables::kBig5, pointer);
    if (cp != 0) s.emit(cp);
    return cp != 0;
  }
  static void single(int byte, Sink& s, int& lead) {
    if (is_ascii(byte)) s.emit(static_cast<char32_t>(byte));
    else if (in(byte, 0x81, 0xFE)) lead = byte;
    else s.error();
  }
};

// Handles two-byte JIS X 0208 pairs, 0x8E plus a half-width katakana byte, and 0x8F plus a JIS X
// 0212 pair.
struct EucJpHandler {
  bool jis0212 = false;
  int lead = 0;

  bool handle(int byte, Sink& s) {
    if (byte == kEndOfStream) {
      if (lead == 0) return true;
      lead = 0;
      s.error();
      return false;
    }
    // Maps A1-DF straight onto U+FF61-U+FF9F, so 8E B1 gives U+FF71.
    if (lead == 0x8E && in(byte, 0xA1, 0xDF)) {
      lead = 0;
      s.emit(static_cast<char32_t>(0xFF61 - 0xA1 + byte));
      return false;
    }
    if (lead == 0x8F && in(byte, 0xA1, 0xFE)) {
      // The 0x8F prefix is dropped: the second byte becomes the lead, and the flag makes the third
      // byte look in the JIS X 0212 table.
      jis0212 = true;
      lead = byte;
      return false;
    }
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      // Stays 0 when 0x8E or 0x8F is followed by a byte it cannot take, which leads to the error
      // below.
      char32_t cp = 0;
      if (in(l, 0xA1, 0xFE) && in(byte, 0xA1, 0xFE)) {
        const auto pointer = static_cast<std::uint32_t>((l - 0xA1) * 94 + byte - 0xA1);
        cp = jis0212 ? index_code_point(tables::kJis0212, pointer) : index_code_point(tables::kJis0208, pointer);
      }
      // Reset whether or not a character was found, or the next two-byte pair would be looked up
      // in the wrong table.
      jis0212 = false;
      if (cp != 0) {
        s.emit(cp);
        return false;
      }
      // Unlike the other pairs, any byte that cannot trail is read again.
      if (!in(byte, 0xA1, 0xFE)) s.put_back(byte);
      s.error();
      return false;
    }
    if (is_ascii(byte)) s.emit(static_cast<char32_t>(byte));
    else if (byte == 0x8E || byte == 0x8F || in(byte, 0xA1, 0xFE)) lead = byte;
    else s.error();
    return false;
  }
};

// A state machine driven by escape sequences. LeadByte and TrailByte read JIS X 0208 pairs, while
// EscapeStart and Escape read the two bytes after ESC.
struct Iso2022JpHandler {
  enum State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  State state = Ascii;
  // The character set chosen by the last valid escape, to which a broken escape returns.
  State output_state = Ascii;
  // Holds either the first byte of a pair or the byte after ESC; the state tells which.
  int lead = 0;
  // True from a valid escape until the next ordinary byte, to detect two escapes with nothing
  // between them.
  bool output = false;

  bool handle(int byte, Sink& s) {
    switch (state) {
      case Ascii:
      case Roman:
      case Katakana:
      case LeadByte:
        if (byte == 0x1B) {
          state = EscapeStart;
          return false;
        }
        if (byte == kEndOfStream) return true;
        output = false;
        if (state == Ascii && is_ascii(byte) && byte != 0x0E && byte != 0x0F) {
          s.emit(static_cast<char32_t>(byte));
        } else if (state == Roman && is_ascii(byte) && byte != 0x0E && byte != 0x0F) {
          s.emit(byte == 0x5C ? 0xA5 : byte == 0x7E ? 0x203E : static_cast<char32_t>(byte));
        } else if (state == Katakana && in(byte, 0x21, 0x5F)) {
          s.emit(static_cast<char32_t>(0xFF61 - 0x21 + byte));
        } else if (state == LeadByte && in(byte, 0x21, 0x7E)) {
          lead = byte;
          state = TrailByte;
        } else {
          s.error();
        }
        return false;
      case TrailByte:
        if (byte == 0x1B) {
          state = EscapeStart;
          // The pair was cut by the escape, so its lead byte becomes one U+FFFD while the escape
          // itself is still read.
          s.error();
          return false;
        }
        // Set before the checks, so every outcome below leaves the decoder ready for a new pair. A
        // bad trail byte is consumed, not put back.
        state = LeadByte;
        if (byte == kEndOfStream) {
          s.error();
          return false;
        }
        if (in(byte, 0x21, 0x7E)) {
          const char32_t cp =
              index_code_point(tables::kJis0208, static_cast<std::uint32_t>((lead - 0x21) * 94 + byte - 0x21));
          if (cp != 0) {
            s.emit(cp);
            return false;
          }
        }
        s.error();
        return false;
      case EscapeStart:
        if (byte == 0x24 || byte == 0x28) {
          lead = byte;
          state = Escape;
          return false;
        }
        // At the end of the stream this puts back kEndOfStream, which HandlerDecoder skips before
        // it asks again.
        s.put_back(byte);
        output = false;
        state = output_state;
        s.error();
        return false;
      case Escape: {
        const int l = lead;
        lead = 0;
        bool found = true;
        State next = Ascii;
        if (l == 0x28 && byte == 0x42) next = Ascii;
        else if (l == 0x28 && byte == 0x4A) next = Roman;
        else if (l == 0x28 && byte == 0x49) next = Katakana;
        else if (l == 0x24 && (byte == 0x40 || byte == 0x42)) next = LeadByte;
        else found = false;
        if (found) {
          state = output_state = next;
          // Back-to-back escapes report an error though both take effect: ESC ( J followed at once
          // by ESC ( B gives one U+FFFD and ends in Ascii.
          const bool was = output;
          output = true;
          if (was) s.error();
          return false;
        }
        // Pushed in reverse, so the byte after ESC is read first. Both are then read as ordinary
        // data in the restored state, and only ESC is replaced.
        s.put_back(byte);
        s.put_back(l);
        output = false;
        state = output_state;
        s.error();
        return false;
      }
    }
    return true;
  }
};

struct ShiftJisRules {
  static bool pair(int l, int byte, Sink& s) {
    // Trails skip 0x7F, leaving 188 for each lead. Leads come in two blocks, 81-9F and from E0 on,
    // and the second offset joins them: 0x9F - 0x81 = 30, 0xE0 - 0xC1 = 31.
    const int offset = byte < 0x7F ? 0x40 : 0x41;
    const int lead_offset = l < 0xA0 ? 0x81 : 0xC1;
    if (!in(byte, 0x40, 0x7E) && !in(byte, 0x80, 0xFC)) return false;
    const auto pointer = static_cast<std::uint32_t>((l - lead_offset) * 188 + byte - offset);
    // The 1880 pointers of leads F0-F9 map in order to private-use characters from U+E000 to
    // U+E757, without a table: F0 40 gives 47 * 188 = 8836, hence U+E000.
    if (pointer >= 8836 && pointer <= 10715) {
      s.emit(0xE000 - 8836 + pointer);
      return true;
    }
    const char32_t cp = index_code_point(tables::kJis0208, pointer);
    if (cp != 0) s.emit(cp);
    return cp != 0;
  }
  static void single(int byte, Sink& s, int& lead) {
    if (is_ascii(byte) || byte == 0x80) s.emit(static_cast<char32_t>(byte));
    else if (in(byte, 0xA1, 0xDF)) s.emit(static_cast<char32_t>(0xFF61 - 0xA1 + byte));
    else if (in(byte, 0x81, 0x9F) || in(byte, 0xE0, 0xFC)) lead = byte;
    else s.error();
  }
};

// Trails 0x41-0xFE run without a gap, 190 for each lead. B0 A1 gives 47 * 190 + 96 = 9026.
struct EucKrRules {
  static bool pair(int l, int byte, Sink& s) {
    if (!in(byte, 0x41, 0xFE)) return false;
    const char32_t cp =
        index_code_point(tables::kEucKr, static_cast<std::uint32_t>((l - 0x81) * 190 + (byte - 0x41)));
    if (cp != 0) s.emit(cp);
    return cp != 0;
  }
  static void single(int byte, Sink& s, int& lead) {
    if (is_ascii(byte)) s.emit(static_cast<char32_t>(byte));
    else if (in(byte, 0x81, 0xFE)) lead = byte;
    else s.error();
  }
};

}  // namespace

// GBK shares the gb18030 decoder, four-byte forms included. EUC-KR is the default, so a family
// without a case here or in make_codec would be decoded as EUC-KR.
std::unique_ptr<ByteDecoder> make_cjk_decoder(const Encoding& e) {
  switch (e.family) {
    case Family::Gb18030:
    case Family::Gbk: return std::make_unique<HandlerDecoder<Gb18030Handler>>();
    case Family::Big5: return std::make_unique<HandlerDecoder<LeadTrailHandler<Big5Rules>>>();
    case Family::EucJp: return std::make_unique<HandlerDecoder<EucJpHandler>>();
    case Family::Iso2022Jp: return std::make_unique<HandlerDecoder<Iso2022JpHandler>>();
    case Family::ShiftJis: return std::make_unique<HandlerDecoder<LeadTrailHandler<ShiftJisRules>>>();
    default: return std::make_unique<HandlerDecoder<LeadTrailHandler<EucKrRules>>>();
  }
}

}  // namespace dv::encoding::detail
