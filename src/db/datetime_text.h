// The one text form of dates and times in every reply: "%Y-%m-%d",
// "%H:%M:%S%.f" and "%Y-%m-%d %H:%M:%S%.f", where "%.f" is nothing for a
// whole second, else a point and 3, 6 or 9 digits, the fewest that show the
// fraction exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::db {

struct CivilDate {
  std::int64_t year = 0;  // four digits for 0 to 9999, a sign outside them
  int month = 0;
  int day = 0;
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanos = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 is 1 BC),
// and back.
std::int64_t days_from_civil(const CivilDate& d);
CivilDate civil_from_days(std::int64_t days);

std::string date_text(const CivilDate& d);
// True when S has the form of date_text's "%Y-%m-%d" for a year of four
// digits: ten characters, digits and two dashes (the values unchecked).
bool has_date_shape(std::string_view s);
std::string time_text(const TimeOfDay& t);
std::string datetime_text(const CivilDate& d, const TimeOfDay& t);
// The same texts written over OUT, which keeps its room: a reader that
// reformats every cell into one scratch text then allocates nothing.
void assign_date_text(const CivilDate& d, std::string& out);
void assign_time_text(const TimeOfDay& t, std::string& out);
void assign_datetime_text(const CivilDate& d, const TimeOfDay& t, std::string& out);

}  // namespace dv::db
