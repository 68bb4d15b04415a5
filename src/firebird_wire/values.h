// Values as the wire client sends and receives them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace dv::firebird_wire {

// Date and time of day without zone.
struct FbTimestamp {
  std::chrono::year_month_day date{std::chrono::year{1858}, std::chrono::month{11}, std::chrono::day{17}};
  std::chrono::nanoseconds time_of_day{0};
  bool operator==(const FbTimestamp&) const = default;
};

struct FbNull {
  bool operator==(const FbNull&) const = default;
};

using FbBinary = std::vector<uint8_t>;

// Kinds in this order: Text, Integer, Int128, Floating, Timestamp, Binary, Boolean, Null.
using FbValue = std::variant<std::string, int64_t, __int128, double, FbTimestamp, FbBinary, bool, FbNull>;

// Dates and times of DATE and TIME columns come as timestamps whose other
// half keeps its default; sql_type tells them apart. A scaled integer column
// (NUMERIC, DECIMAL) comes as Text in exact decimal form, scale below zero.
struct FbColumn {
  FbValue value;
  std::shared_ptr<const std::string> name;  // shared by every row of a statement
  uint32_t sql_type = 0;                    // coerced type without the nullable bit
  int16_t scale = 0;
};

using FbRow = std::vector<FbColumn>;

// The decimal digits of UNSCALED times ten to the power SCALE, exactly:
// "-12.30" for (-1230, -2); "-" before a negative value.
std::string decimal_text(__int128 unscaled, int scale = 0);

// ISC_DATE and ISC_TIME (days since 1858-11-17; units of 100 microseconds).
int32_t encode_isc_date(const std::chrono::year_month_day& d);
uint32_t encode_isc_time(std::chrono::nanoseconds t);
std::chrono::year_month_day decode_isc_date(int32_t days);
std::chrono::nanoseconds decode_isc_time(uint32_t t);

}  // namespace dv::firebird_wire
