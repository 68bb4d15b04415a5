/*
 * Turns a text in the strict decimal grammar into a double. The grammar check comes first, then
 * the sign is taken off and the words for infinity and NaN are answered directly. A scan of the
 * digits then notes the power of ten of the leading non-zero digit, while from_chars computes the
 * value itself. The scan's result decides the value only when from_chars reports a number out of
 * range, and the sign is put back last.
 */
#include "core/text/decimal.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "core/text/ascii.h"
#include "core/text/number.h"

namespace dv::text {

std::optional<double> parse_strict_decimal(std::string_view s) {
  if (!is_decimal_number(s)) return std::nullopt;
  bool negative = false;
  // from_chars accepts no leading "+", and the word comparisons below expect bare words.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) return negative ? -inf : inf;
  // The sign of a NaN is dropped.
  if (ascii_iequals(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // The decimal exponent of the first non-zero digit decides which way an
  // out-of-range value falls, since from_chars leaves it unset.
  std::size_t i = 0;
  std::size_t digits = 0;
  long lead = 0;
  bool seen_nonzero = false;
  long int_digits_after_lead = 0;
  while (i < s.size() && is_ascii_digit(s[i])) {
    if (seen_nonzero) {
      ++int_digits_after_lead;
    } else if (s[i] != '0') {
      seen_nonzero = true;
    }
    ++i;
    ++digits;
  }
  // Leading zeros do not count: "0123.4" has two digits after its 1, so lead is 2. A fraction
  // counts its places instead: "0.005" gives -3.
  if (seen_nonzero) lead = int_digits_after_lead;
  if (i < s.size() && s[i] == '.') {
    ++i;
    long frac_pos = 0;
    while (i < s.size() && is_ascii_digit(s[i])) {
      ++frac_pos;
      if (!seen_nonzero && s[i] != '0') {
        seen_nonzero = true;
        lead = -frac_pos;
      }
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // "1e400" has lead 0 and exponent 400, so it overflows to infinity; "0.01e-400" sums to -402
    // and becomes zero.
    value = (seen_nonzero && lead + exponent > 0) ? inf : 0.0;
  } else if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  // Negating at the end also keeps the sign of a zero, so "-0" gives -0.0.
  return negative ? -value : value;
}

}  // namespace dv::text
