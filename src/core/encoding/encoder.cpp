// The Standard's encoders, one code point at a time.
#include "core/encoding/encoder.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/encoding/index_lookup.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace dv::encoding {
namespace {

// Code point to pointer. The Basic Multilingual Plane is a flat table, as
// every character of a CJK text is looked up.
class Reverse {
 public:
  // One slot for each of the 65536 code points of the plane, all unset at first.
  Reverse() : bmp_(0x10000, kNone) {}
  // Overwrites an earlier pointer, unlike add; reverse_index uses it where the last pointer must
  // win.
  void set(char32_t cp, std::uint32_t pointer) {
    if (cp < 0x10000) bmp_[cp] = pointer;
    else astral_[cp] = pointer;
  }
  // Keeps a pointer the code point already has.
  void add(char32_t cp, std::uint32_t pointer) {
    if (cp < 0x10000) {
      if (bmp_[cp] == kNone) bmp_[cp] = pointer;
    } else {
      // emplace leaves an existing entry alone, so the first pointer wins here too.
      astral_.emplace(cp, pointer);
    }
  }
  // Null when the character has no pointer. The result points into the table and is good as long
  // as the table lives.
  const std::uint32_t* find(char32_t cp) const {
    if (cp < 0x10000) return bmp_[cp] == kNone ? nullptr : &bmp_[cp];
    auto it = astral_.find(cp);
    return it == astral_.end() ? nullptr : &it->second;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::vector<std::uint32_t> bmp_;
  std::unordered_map<char32_t, std::uint32_t> astral_;
};

// Code point to pointer: the first pointer of a code point, or the last for
// the code points listed in LAST_OF; pointers in [skip_from, skip_to] left out.
template <std::size_t N>
Reverse reverse_index(const char32_t (&index)[N], std::uint32_t skip_from = 1, std::uint32_t skip_to = 0,
                      std::initializer_list<char32_t> last_of = {}) {
  // The default bounds 1 and 0 form an empty range, so nothing is left out unless the caller asks
  // for it.
  Reverse r;
  for (std::uint32_t p = 0; p < N; ++p) {
    const char32_t cp = index[p];
    // An index entry of 0 marks a pointer without a character.
    if (cp == 0 || (p >= skip_from && p <= skip_to)) continue;
    bool last = false;
    for (char32_t l : last_of) last = last || l == cp;
    if (last) r.set(cp, p);
    else r.add(cp, p);
  }
  return r;
}

// Built once, on first use, then shared; the other pointer tables work the same way.
const Reverse& gb18030_pointers() {
  static const Reverse r = [] {
    Reverse m = reverse_index(tables::kGb18030);
    // The private-use characters that gb18030-2005 had at these pointers
    // are still written there, though the pointers now read as the
    // standard characters.
    constexpr std::pair<char32_t, std::uint32_t> kPua2005[] = {
        {0xE78D, 7182},  {0xE78E, 7183},  {0xE78F, 7184},  {0xE790, 7185},  {0xE791, 7186},  {0xE792, 7187},
        {0xE793, 7188},  {0xE794, 7201},  {0xE795, 7202},  {0xE796, 7208},  {0xE81E, 23775}, {0xE826, 23783},
        {0xE82B, 23788}, {0xE82C, 23789}, {0xE832, 23795}, {0xE843, 23812}, {0xE854, 23829}, {0xE864, 23845}};
    // set, not add, so these pointers hold even if the index already gave the character another
    // one.
    for (const auto& [cp, pointer] : kPua2005) m.set(cp, pointer);
    return m;
  }();
  return r;
}
// The last pointer left out is 32 * 157 - 1 = 5023, so the lowest lead byte written is A1.
const Reverse& big5_pointers() {
  // Pointers below (0xA1 - 0x81) * 157 are the Hong Kong extensions, never written.
  static const Reverse r = reverse_index(tables::kBig5, 0, (0xA1 - 0x81) * 157 - 1,
                                         {0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345});
  return r;
}
const Reverse& jis0208_pointers() {
  static const Reverse r = reverse_index(tables::kJis0208);
  return r;
}
const Reverse& shift_jis_pointers() {
  // Leaves out the pointers of lead bytes ED-EF (8272 = 44 * 188), so a character found there is
  // written at another pointer, or not at all if it has none.
  static const Reverse r = reverse_index(tables::kJis0208, 8272, 8835);
  return r;
}
const Reverse& euc_kr_pointers() {
  static const Reverse r = reverse_index(tables::kEucKr);
  return r;
}

const std::uint32_t* find(const Reverse& r, char32_t cp) { return r.find(cp); }

// A single-byte encoding's 128 high characters.
using HighBytes = std::unordered_map<char32_t, std::uint32_t>;

void put(std::string& out, unsigned b) { out.push_back(static_cast<char>(b)); }

// The reverse of gb18030_range_code_point: takes the last range that starts at or below the
// character and adds the distance. The scan relies on ranges ascending by code point.
std::uint32_t gb18030_range_pointer(char32_t cp) {
  if (cp == 0xE7C7) return 7457;
  const tables::Gb18030Range* best = &tables::kGb18030Ranges[0];
  for (const auto& r : tables::kGb18030Ranges)
    if (r.code_point <= cp) best = &r;
  return best->pointer + (cp - best->code_point);
}

// Tries one byte, then the two-byte index, then, for gb18030 only, the four-byte form.
bool encode_gb(char32_t cp, bool gbk, std::string& out) {
  if (cp < 0x80) return put(out, cp), true;
  // Refused for both encodings before any lookup; otherwise gb18030 could fall through to a
  // four-byte form.
  if (cp == 0xE5E5) return false;
  // Only GBK writes the euro sign as the single byte 80, which the shared decoder reads back as
  // U+20AC.
  if (gbk && cp == 0x20AC) return put(out, 0x80), true;
  if (const std::uint32_t* p = find(gb18030_pointers(), cp)) {
    // Undoes the decoder's pointer formula. Trails below 63 start at 0x40 and the rest at 0x41, to
    // step over 0x7F: 62 gives 7E, 63 gives 80.
    const unsigned trail = *p % 190;
    put(out, *p / 190 + 0x81);
    put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
    return true;
  }
  if (gbk) return false;
  // Splits the pointer into digits of base 126, 10, 126 and 10. U+10000 has pointer 189000, which
  // gives 15, 0, 0, 0 and the bytes 90 30 81 30.
  std::uint32_t pointer = gb18030_range_pointer(cp);
  const unsigned b1 = pointer / (10 * 126 * 10);
  pointer %= 10 * 126 * 10;
  const unsigned b2 = pointer / (10 * 126);
  pointer %= 10 * 126;
  put(out, b1 + 0x81);
  put(out, b2 + 0x30);
  put(out, pointer / 10 + 0x81);
  put(out, pointer % 10 + 0x30);
  return true;
}

bool encode_big5(char32_t cp, std::string& out) {
  if (cp < 0x80) return put(out, cp), true;
  const std::uint32_t* p = find(big5_pointers(), cp);
  if (!p) return false;
  const unsigned trail = *p % 157;
  put(out, *p / 157 + 0x81);
  // The second offset jumps from 7E to A1, as trail 63 + 0x62 = 0xA1.
  put(out, trail + (trail < 0x3F ? 0x40 : 0x62));
  return true;
}

// Writes ASCII, half-width katakana after 8E, and JIS X 0208 pairs. It never writes the three-byte
// JIS X 0212 form that the decoder reads.
bool encode_euc_jp(char32_t cp, std::string& out) {
  if (cp < 0x80) return put(out, cp), true;
  // The yen sign and overline take the bytes of backslash and tilde, so they decode as those ASCII
  // characters.
  if (cp == 0xA5) return put(out, 0x5C), true;
  if (cp == 0x203E) return put(out, 0x7E), true;
  if (cp >= 0xFF61 && cp <= 0xFF9F) return put(out, 0x8E), put(out, cp - 0xFF61 + 0xA1), true;
  // The minus sign is looked up as the full-width hyphen-minus, so it does not come back as
  // U+2212.
  if (cp == 0x2212) cp = 0xFF0D;
  const std::uint32_t* p = find(jis0208_pointers(), cp);
  if (!p) return false;
  // U+3042 has pointer 283 = 3 * 94 + 1, giving A4 A2.
  put(out, *p / 94 + 0xA1);
  put(out, *p % 94 + 0xA1);
  return true;
}

bool encode_shift_jis(char32_t cp, std::string& out) {
  // U+0080 is included, matching the decoder, which passes byte 80 through.
  if (cp <= 0x80) return put(out, cp), true;
  if (cp == 0xA5) return put(out, 0x5C), true;
  if (cp == 0x203E) return put(out, 0x7E), true;
  if (cp >= 0xFF61 && cp <= 0xFF9F) return put(out, cp - 0xFF61 + 0xA1), true;
  if (cp == 0x2212) cp = 0xFF0D;
  const std::uint32_t* p = find(shift_jis_pointers(), cp);
  if (!p) return false;
  const unsigned lead = *p / 188, trail = *p % 188;
  // Lead 30 gives 9F and 31 gives E0, stepping over the single-byte katakana. Pointer 283 splits
  // into 1 and 95 and gives 82 A0.
  put(out, lead + (lead < 0x1F ? 0x81 : 0xC1));
  put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
  return true;
}

bool encode_euc_kr(char32_t cp, std::string& out) {
  if (cp < 0x80) return put(out, cp), true;
  const std::uint32_t* p = find(euc_kr_pointers(), cp);
  if (!p) return false;
  // No gap in the trails, so one offset is enough: 9026 gives 47 and 96, hence B0 A1.
  put(out, *p / 190 + 0x81);
  put(out, *p % 190 + 0x41);
  return true;
}

// ISO-2022-JP keeps a state across characters and returns to ASCII at the end.
class Iso2022JpEncoder {
 public:
  bool encode(char32_t cp, std::string& out) {
    // These control characters would disturb the escape mechanism. In Jis0208 they are refused
    // too, after the switch to Ascii below, because encode runs again.
    if ((state_ == Ascii || state_ == Roman) && (cp == 0x0E || cp == 0x0F || cp == 0x1B)) return false;
    if (state_ == Ascii && cp < 0x80) return put(out, cp), true;
    // Roman differs from ASCII in two places: 5C is the yen sign and 7E the overline. A real
    // backslash or tilde therefore falls through and switches to Ascii.
    if (state_ == Roman && ((cp < 0x80 && cp != 0x5C && cp != 0x7E) || cp == 0xA5 || cp == 0x203E)) {
      put(out, cp == 0xA5 ? 0x5C : cp == 0x203E ? 0x7E : cp);
      return true;
    }
    if (cp < 0x80) {
      switch_to(Ascii, out);
      // Recurses once at most, since the new state accepts the character or refuses it outright.
      return encode(cp, out);
    }
    if (cp == 0xA5 || cp == 0x203E) {
      switch_to(Roman, out);
      return encode(cp, out);
    }
    if (cp == 0x2212) cp = 0xFF0D;
    // There is no katakana state here, so half-width katakana are replaced by characters from a
    // 63-entry table and written as JIS X 0208 pairs.
    if (cp >= 0xFF61 && cp <= 0xFF9F) cp = tables::kIso2022JpKatakana[cp - 0xFF61];
    // Looked up before the state changes, so a character without a pointer writes no escape.
    const std::uint32_t* p = find(jis0208_pointers(), cp);
    if (!p) return false;
    if (state_ != Jis0208) switch_to(Jis0208, out);
    put(out, *p / 94 + 0x21);
    put(out, *p % 94 + 0x21);
    return true;
  }
  // Must follow the last character; text that already ends in Ascii gets nothing added.
  void finish(std::string& out) {
    if (state_ != Ascii) switch_to(Ascii, out);
  }

 private:
  enum State { Ascii, Roman, Jis0208 };
  void switch_to(State s, std::string& out) {
    state_ = s;
    out.append(s == Ascii ? "\x1B\x28\x42" : s == Roman ? "\x1B\x28\x4A" : "\x1B\x24\x42");
  }
  State state_ = Ascii;
};

bool encode_single_byte(const Encoding& e, const HighBytes& high, char32_t cp, std::string& out) {
  if (cp < 0x80) return put(out, cp), true;
  if (e.family == Family::XUserDefined) {
    // The 128 private-use characters map in order to the high bytes: U+F780 to 80, U+F7FF to FF.
    if (cp < 0xF780 || cp > 0xF7FF) return false;
    return put(out, cp - 0xF780 + 0x80), true;
  }
  auto it = high.find(cp);
  if (it == high.end()) return false;
  return put(out, it->second + 0x80), true;
}

}  // namespace

std::optional<std::string> encode_text(const Encoding& encoding, std::string_view utf8) {
  switch (encoding.family) {
    case Family::Utf8:
    case Family::Utf16Le:
    case Family::Utf16Be:
    case Family::Replacement:
      // No conversion is needed, but malformed input must fail here as it does for the other
      // encodings.
      if (!dv::text::is_valid_utf8(utf8)) return std::nullopt;
      return std::string(utf8);
    default: break;
  }
  HighBytes high;
  // Rebuilt on each call. Slots holding 0 are bytes without a character and stay out; for a
  // repeated character, emplace keeps the lowest byte.
  if (encoding.family == Family::SingleByte) {
    for (std::uint32_t i = 0; i < 128; ++i)
      if (encoding.high[i] != 0) high.emplace(encoding.high[i], i);
  }
  Iso2022JpEncoder iso2022jp;
  std::string out;
  out.reserve(utf8.size());
  // Every encoder but ISO-2022-JP's (whose ASCII depends on its state)
  // writes ASCII as it is: a run of it goes over in one piece.
  const bool ascii_as_is = encoding.family != Family::Iso2022Jp;
  std::size_t at = 0;
  while (at < utf8.size()) {
    if (ascii_as_is) {
      std::size_t end = at;
      while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80) ++end;
      if (end > at) {
        out.append(utf8, at, end - at);
        at = end;
        continue;
      }
    }
    // The loop counts on this call to move AT past the character; a negative result marks
    // malformed UTF-8.
    const std::int32_t c = dv::text::next_code_point(utf8, at);
    if (c < 0) return std::nullopt;
    const auto cp = static_cast<char32_t>(c);
    bool ok = false;
    switch (encoding.family) {
      case Family::SingleByte:
      case Family::XUserDefined: ok = encode_single_byte(encoding, high, cp, out); break;
      case Family::Gb18030: ok = encode_gb(cp, false, out); break;
      case Family::Gbk: ok = encode_gb(cp, true, out); break;
      case Family::Big5: ok = encode_big5(cp, out); break;
      case Family::EucJp: ok = encode_euc_jp(cp, out); break;
      case Family::Iso2022Jp: ok = iso2022jp.encode(cp, out); break;
      case Family::ShiftJis: ok = encode_shift_jis(cp, out); break;
      case Family::EucKr: ok = encode_euc_kr(cp, out); break;
      default: break;
    }
    // The partial output is dropped, so the encoders need not undo what they wrote.
    if (!ok) return std::nullopt;
  }
  // Writes nothing for the other encodings, as their text never touches this encoder's state.
  iso2022jp.finish(out);
  return out;
}

}  // namespace dv::encoding
