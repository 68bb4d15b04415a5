#include "firebird_wire/values.h"

namespace dv::firebird_wire {

namespace {
constexpr std::chrono::sys_days kIscEpoch{std::chrono::year{1858} / 11 / 17};
}

int32_t encode_isc_date(const std::chrono::year_month_day& d) {
  return int32_t((std::chrono::sys_days(d) - kIscEpoch).count());
}

uint32_t encode_isc_time(std::chrono::nanoseconds t) {
  auto ns = t.count();
  return uint32_t(ns / 1'000'000'000 * 10'000 + ns % 1'000'000'000 / 100'000);
}

std::chrono::year_month_day decode_isc_date(int32_t days) {
  return std::chrono::year_month_day(kIscEpoch + std::chrono::days(days));
}

std::chrono::nanoseconds decode_isc_time(uint32_t t) {
  return std::chrono::nanoseconds(int64_t(t / 10'000) * 1'000'000'000 + int64_t(t % 10'000) * 100'000);
}

}  // namespace dv::firebird_wire
