/*
 * Checks two readers that turn a whole text into a number or refuse it: one yields an optional
 * double, the other an optional 64-bit integer. Each table pairs a text with the expected
 * optional, where nullopt stands for a refusal. The two differ out of range: the double reader
 * still gives a value, while the integer reader refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/decimal.h"
#include "core/text/number.h"

namespace dv::text {
namespace {

TEST(StrictDecimal, Grammar) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // Size is no reason to refuse: 1e400 becomes infinity and 1e-400 becomes zero. A zero mantissa
  // stays zero however large its exponent, as in 0.000e999999.
  const Case cases[] = {
      {"1.5", 1.5},       {"+7", 7.0},         {"-.5", -0.5},       {"5.", 5.0},       {"1e3", 1000.0},
      {"1E-2", 0.01},     {"1e400", inf},      {"-1e400", -inf},    {"1e-400", 0.0},   {"0.000e999999", 0.0},
      {"INF", inf},       {"-Infinity", -inf}, {"", std::nullopt},  {"-", std::nullopt}, {".", std::nullopt},
      {"1e", std::nullopt}, {"0x10", std::nullopt}, {"1 000", std::nullopt}, {"1.2.3", std::nullopt},
      {"++1", std::nullopt}, {"nan(1)", std::nullopt}, {" 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_strict_decimal(c.text), c.value);
  }
  // NaN compares unequal even to itself, so it cannot be a row of the table, which uses EXPECT_EQ.
  const auto nan = parse_strict_decimal("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace dv::text

namespace dv::text {
namespace {

TEST(ParseSignedDecimal, SignDigitsAndRange) {
  // The negative limit lies one further from zero than the positive one, so 9223372036854775808 is
  // read with a minus sign and refused without it.
  const std::vector<std::pair<std::string_view, std::optional<std::int64_t>>> cases = {
      {"0", 0},
      {"+7", 7},
      {"-12", -12},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_signed_decimal(text), value) << text;
}

}  // namespace
}  // namespace dv::text
