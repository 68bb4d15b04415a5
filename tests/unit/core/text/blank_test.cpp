#include <gtest/gtest.h>

#include "core/text/blank.h"

namespace {

// Profile ids, database names, filters and hosts are judged by this one rule.
TEST(Blank, WhiteSpaceIsTheUnicodePropertyNotJustAscii) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {" \t\n\r\f\v", true},
      {"\xC2\xA0", true},          // no-break space
      {"\xE3\x80\x80", true},      // ideographic space
      {"\xE2\x80\xA8 ", true},     // line separator
      {"\xC2\x85", true},          // next line
      {"x", false},
      {" \xC2\xA0x", false},
      {"\xE2\x80\x8B", false},     // zero-width space has no White_Space property
      {"\xC2", false},             // a broken sequence is text, not space
      {"\xF0\x9F\x98\x80", false},
  };
  for (const auto& [text, blank] : cases) EXPECT_EQ(dv::text::is_blank(text), blank) << text;
}

TEST(Blank, TrimEndKeepsTheStartAndAnyBrokenTail) {
  EXPECT_EQ(dv::text::trim_end("  RDB$NAME   "), "  RDB$NAME");
  EXPECT_EQ(dv::text::trim_end("ad\xE3\x80\x80"), "ad");
  EXPECT_EQ(dv::text::trim_end("x\x85"), "x\x85");  // a lone continuation byte is no next-line
  EXPECT_EQ(dv::text::trim(" \xC2\xA0" "a b\t"), "a b");
}

}  // namespace
