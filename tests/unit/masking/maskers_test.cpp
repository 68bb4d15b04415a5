/*
 * Runs tables of inputs through the maskers and the seeded fake-value makers and compares whole
 * result strings, so a change of even one character shows. The tests share no state. SCOPED_TRACE
 * names the failing row, because all rows go through one comparison line.
 */
#include <gtest/gtest.h>

#include <string>

#include "masking/maskers.h"

namespace dv::masking {
namespace {

TEST(Maskers, EachMaskerOverItsCases) {
  using Fn = std::string (*)(const std::string&);
  struct Case {
    Fn fn;
    std::string in;
    std::string out;
  };
  // Blanks count as characters: "TR12 3456 7" has 11, so four stay at each end and three become
  // stars. "şeyma" counts as five letters, but "ş" without an @ gives one star per byte.
  const Case cases[] = {
      {mask_tckn, "12345678901", "123******01"},
      // Never returned whole: at k + m characters all is masked.
      {mask_tckn, "12345", "*****"},
      {mask_tckn, "123456", "123*56"},
      {mask_tckn, "1234", "****"},
      {mask_tckn, "", ""},
      {mask_phone, "01234567890", "01*******90"},
      {mask_phone, "0123", "****"},
      {mask_phone, "012", "***"},
      {mask_phone, "+90 5", "+9* 5"},
      {mask_iban, "TR123456789012345678901234", "TR12" + std::string(18, '*') + "1234"},
      {mask_iban, "TR12345", "*******"},
      {mask_iban, "TR123456", "********"},
      {mask_iban, "TR12 3456 7", "TR12***56 7"},
      {mask_email, "ali.veli@example.com", "a***i@example.com"},
      {mask_email, "ab@x", "**@x"},
      {mask_email, "@x", "@x"},
      {mask_email, "abcde", "*****"},
      {mask_email, "ş", "**"},
      {mask_email, "a@b@c", "*@b@c"},
      {mask_email, "şeyma@x", "ş***a@x"},
      {mask_name, "Ayşe  Nur", "A*** N**"},
      {mask_name, " a ", "a"},
      {mask_name, "   ", ""},
      {mask_name, "Çağ\u00a0Öz", "Ç** Ö*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.fn(c.in), c.out);
  }
}

TEST(Maskers, UpdateSketchQuotesEveryText) {
  // The line break stays in the quoted literal but becomes a blank in the trailing comment, where
  // it would end the comment and leave "c" to be read as SQL.
  EXPECT_EQ(format_mask_update_sql("t`x", "c", "id", "a'b\\\nc"),
            "UPDATE `t``x` SET `c` = CASE 'a''b\\\\\nc' WHEN 'tckn' THEN ... END WHERE 1=1; -- mask_type=a'b\\ c");
}

TEST(Maskers, FakeValuesFromSeeds) {
  struct Case {
    std::string (*fn)(std::int64_t);
    std::int64_t seed;
    std::string out;
  };
  // A negative seed keeps its sign in the padded text: -1 ends the IBAN in "-001".
  const Case cases[] = {
      {fake_tckn_digits, 0, "01696569836"},
      {fake_tckn_digits, 7, "74929634527"},
      {fake_tckn_digits, -1, "52927836369"},
      {fake_phone_number, 0, "05016965698"},
      {fake_iban, 0, "TR01" + std::string(17, '0') + "0000"},
      {fake_iban, 123456, "TR04" + std::string(17, '0') + "3456"},
      {fake_iban, -1, "TR00" + std::string(17, '0') + "-001"},
      {fake_email, -3, "user-3@example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(c.fn(c.seed), c.out);
  }
}

}  // namespace
}  // namespace dv::masking
