#include <gtest/gtest.h>

#include "core/text/utf8.h"

namespace {

TEST(Utf8, WellFormedTextOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"plain ascii text that is long", true},
      {"Ba\xC4\x9Flant\xC4\xB1 \xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},                  // overlong
      {"\xED\xA0\x80", false},              // surrogate
      {"\xF4\x90\x80\x80", false},          // past U+10FFFF
      {"abcdefgh\xE2\x82", false},           // cut short after an ASCII word
      {"abcdefg\xFF", false},
      {"\xC2\x20", false},                  // a lead byte without its continuation
      {"\xC2\x80\xDF\xBF", true},            // the first and last two-byte letters
      {"\xC1\xBF", false},                  // overlong in two bytes
      {"ab\xC3", false},                    // a lead byte at the end
      {"\xC3\xC3\xA7", false},              // a lead byte followed by a lead
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(dv::text::is_valid_utf8(text), valid) << text;
}

TEST(Utf8, MeasuresOneSequence) {
  const std::string s = "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::size_t i = 0;
  for (std::size_t len : {1u, 2u, 3u, 4u}) {
    EXPECT_EQ(dv::text::utf8_sequence_length(s, i), len) << i;
    i += len;
  }
  EXPECT_EQ(i, s.size());
  EXPECT_EQ(dv::text::utf8_sequence_length("\xE2\x82", 0), 0u) << "cut short at the end";
}

}  // namespace
