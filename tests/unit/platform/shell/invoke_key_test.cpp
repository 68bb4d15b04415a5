/*
 * Checks the shell's invoke keys, from their Z85 encoding and random draw to percent-encoding and
 * comparison, and the tests that decide which Host and Origin values count as local. The functions
 * are called directly with text, so no server runs.
 */
#include <array>
#include <set>

#include <gtest/gtest.h>

#include "platform/shell/host_check.h"
#include "platform/shell/invoke_key.h"

namespace {

// Z85 reads four bytes as one big-endian number and writes five base-85 digits. For 0x864FD26F,
// dividing by 85^4 gives 43, and "H" is character 43 of the alphabet, counted from 0. Zeros still
// give five digits.
TEST(InvokeKey, Z85MatchesTheReferenceVector) {
  const std::array<std::uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(dv::shell::z85_encode(hello), "HelloWorld");
  const std::array<std::uint8_t, 4> zeros{0, 0, 0, 0};
  EXPECT_EQ(dv::shell::z85_encode(zeros), "00000");
  const std::array<std::uint8_t, 4> ones{0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(dv::shell::z85_encode(ones), "%nSc0");
}

TEST(InvokeKey, KeysAreTwentyZ85CharactersAndDifferPerDraw) {
  // Holds characters such as "#", "&" and "%" that have a meaning in a URL, so a key must be
  // percent-encoded before it goes into one.
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto key = dv::shell::draw_invoke_key();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
    seen.insert(key);
  }
  // The set drops duplicates, so 50 entries mean that no two draws were equal.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(InvokeKey, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(dv::shell::percent_encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(dv::shell::percent_encode("#&+/?%= "), "%23%26%2B%2F%3F%25%3D%20");
  // Encoding goes byte by byte: this letter is two bytes in UTF-8, C5 and 9F, and so gives two
  // escapes.
  EXPECT_EQ(dv::shell::percent_encode("ş"), "%C5%9F");
}

TEST(InvokeKey, KeyComparisonIsExact) {
  EXPECT_TRUE(dv::shell::same_key("abc", "abc"));
  EXPECT_FALSE(dv::shell::same_key("abc", "abd"));
  EXPECT_FALSE(dv::shell::same_key("abc", "ab"));
  EXPECT_FALSE(dv::shell::same_key("abc", "abcd"));
  EXPECT_FALSE(dv::shell::same_key("", "")) << "an empty key never matches";
}

TEST(HostCheck, OnlyLoopbackNamesPass) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1", true},       {"127.0.0.1:8080", true},     {"localhost", true},
      {"LocalHost:1", true},     {"[::1]", true},              {"[::1]:65535", true},
      {"", false},               {"127.0.0.2", false},         {"127.0.0.1.nip.io", false},
      {"localhost.evil", false}, {"evil.example", false},      {"127.0.0.1:", false},
      {"127.0.0.1:99999", false}, {"127.0.0.1:80x", false},    {"[::1", false},
      {"[::2]", false},          {"localhost:80:80", false},   {"0.0.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dv::shell::is_loopback_host(c.host), c.ok) << c.host;
}

// Scheme, host and port must all fit. An origin without a port means port 80 for http, so it is
// not ours at 4000. Browsers send "null" for a page without an origin of its own.
TEST(HostCheck, OwnOriginNeedsOurPort) {
  EXPECT_TRUE(dv::shell::is_own_origin("http://127.0.0.1:4000", 4000));
  EXPECT_TRUE(dv::shell::is_own_origin("http://localhost:4000", 4000));
  EXPECT_FALSE(dv::shell::is_own_origin("http://127.0.0.1:4001", 4000));
  EXPECT_FALSE(dv::shell::is_own_origin("http://127.0.0.1", 4000));
  EXPECT_FALSE(dv::shell::is_own_origin("https://127.0.0.1:4000", 4000));
  EXPECT_FALSE(dv::shell::is_own_origin("null", 4000));
  EXPECT_FALSE(dv::shell::is_own_origin("http://evil.example:4000", 4000));
}

}  // namespace
