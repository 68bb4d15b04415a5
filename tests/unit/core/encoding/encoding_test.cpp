// Labels, decoders at chunk edges, and encoders read back by the decoders.
#include "core/encoding/encoding.h"

#include <gtest/gtest.h>

#include "core/encoding/decoder.h"
#include "core/encoding/encoder.h"
#include "core/encoding/tables/tables.h"
#include "core/text/utf8.h"

namespace dv::encoding {
namespace {

// Checks labels against fixed names and the codecs largely against each other. A decoder's result
// for the whole input is the measure for every way of cutting it, and the encoders are checked by
// decoding what they write. The fixed texts in the mark and refusal tests tie both to known
// characters. utf8_of supplies the UTF-8 text that goes into an encoder and is expected back from
// a decoder.
std::string utf8_of(char32_t cp) {
  std::string s;
  dv::text::append_utf8(s, cp);
  return s;
}

TEST(EncodingLabels, LookupIgnoresAsciiCaseAndBlanks) {
  struct Case {
    std::string label;
    std::string_view name;  // empty: no encoding
  };
  // Only ASCII letters fold, so a label opening with the dotted capital İ is not iso-8859-9. A
  // vertical tab is not trimmed, unlike tab, space and newline.
  const Case cases[] = {
      {"utf8", "UTF-8"},           {" \t UTF8 \n", "UTF-8"},  {"latin5", "windows-1254"},
      {"ISO-8859-9", "windows-1254"}, {"sjis", "Shift_JIS"},   {"csiso2022kr", "replacement"},
      {"utf-16", "UTF-16LE"},      {"unicodefffe", "UTF-16BE"}, {"x-gbk", "GBK"},
      {"iso-8859-8-i", "ISO-8859-8-I"}, {"utf-9", ""},        {"", ""},
      {"utf-8-bom", ""},           {"\xC4\xB0so-8859-9", ""}, {"latin5\v", ""},
  };
  for (const Case& c : cases) {
    const Encoding* e = find_encoding(c.label);
    EXPECT_EQ(e ? e->name : std::string_view(), c.name) << c.label;
  }
  for (const auto& entry : tables::kLabels) EXPECT_NE(find_encoding(entry.label), nullptr) << entry.label;
}

TEST(Decoders, AnyChunkingGivesTheWholeResult) {
  struct Case {
    std::string label;
    std::string bytes;
  };
  // Broken and cut-off sequences are mixed in with whole ones. The UTF-16 strings give their
  // length because they hold zero bytes; 11 is odd, which leaves half a unit at the end.
  const Case cases[] = {
      {"utf-8", "a\xC4\xB1\xF0\x9F\x98\x80\xE2\x82\xFF\xED\xA0\x80z"},
      {"utf-16le", std::string("a\0\x3D\xD8\x00\xDE\x00\xDC\x31\x01\xFF", 11)},
      {"utf-16be", std::string("\0a\xD8\x3D\xDE\x00\xD8\x00\0b\x01", 11)},
      {"gb18030", "a\x81\x30\x81\x30\xD6\xD0\x81\x30\x41\x84\x31\xA4\x39\xFE"},
      {"big5", "\x88\x62\xA4\xA4\x81\x41\xA4"},
      {"euc-jp", "\x8E\xB1\x8F\xB0\xA1\xC6\xFC\xA1\x41\x8F"},
      {"iso-2022-jp", "a\x1B$BF|\x1B(J\\\x1B(I1\x1B(B\x1B$\x1B(Bz\x1B$BF"},
      {"shift_jis", "\x93\xFA\xB1\xF0\x40\x81\x20\x93"},
      {"euc-kr", "\xC7\xD1\x81\x41\xC7"},
      {"replacement", "abc"},
      {"x-user-defined", "a\x80\xFF"},
  };
  for (const Case& c : cases) {
    const Encoding& e = *find_encoding(c.label);
    const DecodedText whole = decode_all(e, c.bytes);
    // Both ends are included, so an empty first and an empty last chunk are tried too.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      Decoder d(e);
      std::string out;
      d.decode(std::string_view(c.bytes).substr(0, cut), false, out);
      d.decode(std::string_view(c.bytes).substr(cut), true, out);
      EXPECT_EQ(out, whole.text) << c.label << " cut at " << cut;
      EXPECT_EQ(d.replacements(), whole.replacements);
    }
    Decoder bytewise(e);
    std::string out;
    for (char b : c.bytes) bytewise.decode(std::string_view(&b, 1), false, out);
    // The empty final call makes the decoder settle a sequence still waiting for its next byte.
    bytewise.decode({}, true, out);
    EXPECT_EQ(out, whole.text) << c.label << " byte by byte";
  }
}

TEST(Decoders, TheMarkPicksTheDecoder) {
  const Encoding& latin5 = *find_encoding("latin5");
  EXPECT_EQ(decode_all(latin5, std::string("\xFF\xFE\x31\x01", 4)).text, "ı");
  EXPECT_EQ(decode_all(latin5, std::string("\xFE\xFF\x01\x31", 4)).text, "ı");
  EXPECT_EQ(decode_all(latin5, "\xEF\xBB\xBF\xC4\xB1").text, "ı");
  // Two of the mark's three bytes are no mark: latin5 reads them as two characters, UTF-8 as one
  // cut-off sequence with a single U+FFFD.
  EXPECT_EQ(decode_all(latin5, "\xEF\xBB").text, "ï»");
  EXPECT_EQ(decode_all(utf8_encoding(), "\xEF\xBB").text, "\xEF\xBF\xBD");
  // The mark decided over three one-byte chunks.
  Decoder d(latin5);
  std::string out;
  for (char b : std::string("\xEF\xBB\xBF\xC4\xB1")) d.decode(std::string_view(&b, 1), false, out);
  d.decode({}, true, out);
  EXPECT_EQ(out, "ı");
}

// Every character an encoder writes reads back as itself (or as the one
// character the Standard writes in its place).
TEST(Encoders, RoundTripOverTheTables) {
  const char* labels[] = {"gb18030", "gbk", "big5", "euc-jp", "iso-2022-jp", "shift_jis", "euc-kr"};
  for (const char* label : labels) {
    const Encoding& e = *find_encoding(label);
    std::size_t written = 0;
    for (char32_t cp = 0x80; cp < 0x30000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      // All but gb18030 jump from U+10000 to U+20000; with no continue here, U+20000 itself is
      // tested in this same pass.
      if (e.family != Family::Gb18030 && cp > 0xFFFF && cp < 0x20000) cp = 0x20000;
      const std::string text = utf8_of(cp);
      auto bytes = encode_text(e, text);
      if (!bytes) continue;
      ++written;
      char32_t back_as = cp;
      // In the three Japanese encodings the minus sign comes back as the fullwidth hyphen-minus.
      if (cp == 0x2212 && e.family != Family::Gb18030 && e.family != Family::Gbk && e.family != Family::Big5 &&
          e.family != Family::EucKr)
        back_as = 0xFF0D;
      // ISO-2022-JP is left out because its Roman set holds the yen sign and the overline
      // themselves.
      if ((e.family == Family::EucJp || e.family == Family::ShiftJis) && (cp == 0xA5 || cp == 0x203E))
        back_as = cp == 0xA5 ? U'\\' : U'~';  // written as ASCII, read as ASCII
      const bool gb = e.family == Family::Gb18030 || e.family == Family::Gbk;
      if (gb && ((cp >= 0xE78D && cp <= 0xE796) || cp == 0xE81E || cp == 0xE826 || cp == 0xE82B ||
                 cp == 0xE82C || cp == 0xE832 || cp == 0xE843 || cp == 0xE854 || cp == 0xE864)) {
        // Written at their gb18030-2005 pointers, which now read as other characters.
        ASSERT_EQ(bytes->size(), 2u);
        const auto lead = static_cast<unsigned char>((*bytes)[0]), trail = static_cast<unsigned char>((*bytes)[1]);
        // A lead byte spans 190 pointers and trail 0x7F is unused, so trails above it shift by
        // one: after lead 0x81, trail 0x7E gives 62 and 0x80 gives 63.
        back_as = tables::kGb18030[(lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41)];
      }
      // Halfwidth katakana are written as their fullwidth forms.
      if (e.family == Family::Iso2022Jp && cp >= 0xFF61 && cp <= 0xFF9F)
        back_as = tables::kIso2022JpKatakana[cp - 0xFF61];
      ASSERT_EQ(decode_all(e, *bytes).text, utf8_of(back_as)) << label << " U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
    // Refused characters are skipped above, so without this count an encoder that refused
    // everything would pass.
    EXPECT_GT(written, 7000u) << label;
  }
  for (const auto& t : tables::kSingleByte) {
    const Encoding& e = *find_encoding(t.name);
    for (char32_t cp : t.high) {
      // A zero marks a byte with no character; unlike above, every other entry has to encode.
      if (cp == 0) continue;
      auto bytes = encode_text(e, utf8_of(cp));
      ASSERT_TRUE(bytes) << t.name;
      EXPECT_EQ(decode_all(e, *bytes).text, utf8_of(cp));
    }
  }
}

TEST(Encoders, RefuseWhatTheyCannotHold) {
  struct Case {
    const char* label;
    std::string text;
  };
  // One character that does not fit refuses the whole text: windows-1254 has the euro but not the
  // check mark. The utf-8 case is malformed input instead.
  const Case cases[] = {
      {"windows-1254", "€ ✓"}, {"iso-8859-3", "\xC3\x83"}, {"gb18030", "\xEE\x97\xA5"},  // U+E5E5
      {"gbk", "😀"},           {"big5", "\xE2\x82\xAC\xF0\xA0\x80\x80"}, {"euc-kr", "😀"},
      {"shift_jis", "ı"},      {"euc-jp", "😀"},       {"iso-2022-jp", "\x0E"},
      {"x-user-defined", "é"}, {"utf-8", "\xFF"},
  };
  for (const Case& c : cases) EXPECT_FALSE(encode_text(*find_encoding(c.label), c.text)) << c.label;
  // The euro alone fits Big5, so the case above is refused for its U+20000.
  EXPECT_EQ(*encode_text(*find_encoding("big5"), "€"), "\xA3\xE1");
}

}  // namespace
}  // namespace dv::encoding
