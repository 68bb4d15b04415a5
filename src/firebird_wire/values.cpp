/*
 * Converts between wire numbers and C++ values: scaled integers to exact decimal text, without
 * passing through floating point, and dates and times to and from their integer encodings.
 */
#include "firebird_wire/values.h"

#include <algorithm>

namespace dv::firebird_wire {

namespace {
constexpr std::chrono::sys_days kIscEpoch{std::chrono::year{1858} / 11 / 17};
}

std::string decimal_text(__int128 unscaled, int scale) {
  const bool negative = unscaled < 0;
  // The magnitude as unsigned: the smallest value has no positive twin.
  unsigned __int128 m = negative ? ~static_cast<unsigned __int128>(unscaled) + 1 : static_cast<unsigned __int128>(unscaled);
  std::string digits;
  // Runs at least once, so zero yields "0" and not an empty string.
  do {
    digits += char('0' + int(m % 10));
    m /= 10;
  } while (m != 0);
  std::reverse(digits.begin(), digits.end());
  if (scale > 0) {
    digits.append(size_t(scale), '0');
  } else if (scale < 0) {
    const size_t places = size_t(-scale);
    // Pads so that a digit remains before the point: -5 with scale -3 becomes "0005", then
    // "-0.005".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
  }
  return negative ? "-" + digits : digits;
}

int32_t encode_isc_date(const std::chrono::year_month_day& d) {
  // Days before the epoch come out negative.
  return int32_t((std::chrono::sys_days(d) - kIscEpoch).count());
}

uint32_t encode_isc_time(std::chrono::nanoseconds t) {
  auto ns = t.count();
  // Anything finer than 100 microseconds is cut off, not rounded: 1'000'199'999 ns gives 10001.
  return uint32_t(ns / 1'000'000'000 * 10'000 + ns % 1'000'000'000 / 100'000);
}

std::chrono::year_month_day decode_isc_date(int32_t days) {
  return std::chrono::year_month_day(kIscEpoch + std::chrono::days(days));
}

std::chrono::nanoseconds decode_isc_time(uint32_t t) {
  // Widened before multiplying, since the nanoseconds of even a few seconds overflow 32 bits.
  return std::chrono::nanoseconds(int64_t(t / 10'000) * 1'000'000'000 + int64_t(t % 10'000) * 100'000);
}

}  // namespace dv::firebird_wire
