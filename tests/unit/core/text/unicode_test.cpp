/*
 * Checks the Unicode helpers on single code points and on whole UTF-8 texts: trimming, case
 * mapping, character classes, walking and cutting. Code points travel as signed integers, with -1
 * standing for a malformed byte, so the class tests must accept -1 and answer false. Text
 * functions keep malformed bytes as they are instead of failing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace dv::text {
namespace {

TEST(Unicode, TrimsWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\u00A0\u3000int\u2028 \n"), "int");
  EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero width space is no White_Space
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");      // a malformed byte is kept
  EXPECT_EQ(trim_white_space("   "), "");
}

// The full mappings return text, not one code point, because a letter can grow: 0xDF becomes the
// two letters SS.
TEST(Unicode, CaseMappingIsTheRootLocales) {
  EXPECT_EQ(to_lower_full('I'), "i");
  EXPECT_EQ(to_upper_full('i'), "I");
  EXPECT_EQ(to_upper_full(0xDF), "SS");  // ß
  EXPECT_EQ(to_lower_full(0x130), "i\u0307");  // İ
  EXPECT_TRUE(is_uppercase(0xC7));             // Ç
  EXPECT_FALSE(is_uppercase(0xE7));
  EXPECT_FALSE(is_uppercase(-1));
}

// Grant texts are compared upper-cased; database names are kept by these.
TEST(Unicode, WholeTextsAndCharacterClasses) {
  EXPECT_EQ(to_upper_text("grant select on `şema`.* istanbul"), "GRANT SELECT ON `ŞEMA`.* ISTANBUL");
  // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
  // the e of the word is one.
  EXPECT_EQ(to_upper_text("stra\xC3\x9F" "e \xFF"), "STRASSE \xFF");
  EXPECT_EQ(to_lower_text("İSTANBUL"), "i\xCC\x87stanbul");
  for (char32_t c : {U'a', U'ş', U'ı', U'東', U'ª'}) EXPECT_TRUE(is_alphabetic(static_cast<std::int32_t>(c)));
  for (char32_t c : {U'7', U'٣', U'Ⅻ', U'½'}) EXPECT_TRUE(is_numeric(static_cast<std::int32_t>(c)));
  for (std::int32_t c : {0x20, 0x2D, 0x2F, 0x20AC, -1}) EXPECT_FALSE(is_alphabetic(c) || is_numeric(c)) << c;
}

TEST(Unicode, WalksCodePoints) {
  // Four bytes hold three steps: one byte for a, two for 0xE7 and one for the malformed 0xFF. The
  // bad byte must still move the position on, or a loop over the text would never end.
  const std::string s = "a\xC3\xA7\xFF";
  std::size_t at = 0;
  EXPECT_EQ(next_code_point(s, at), 'a');
  EXPECT_EQ(next_code_point(s, at), 0xE7);
  EXPECT_EQ(next_code_point(s, at), -1);
  EXPECT_EQ(at, s.size());
}

TEST(Utf8, CountsAndCutsOnCharacterBoundaries) {
  EXPECT_EQ(utf8_char_count("a\xC3\xA7\xE6\x97\xA5"), 3u);
  // The limit counts bytes. The last letter fills the third and fourth byte, so a limit of 3 would
  // split it and the cut falls back to 2.
  EXPECT_EQ(utf8_prefix("ab\xC3\xA7", 3), "ab");
  EXPECT_EQ(utf8_prefix("ab\xC3\xA7", 4), "ab\xC3\xA7");
  EXPECT_EQ(utf8_prefix("abc", 0), "");
}

}  // namespace
}  // namespace dv::text
