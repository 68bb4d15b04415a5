/*
 * Splits a time point into local calendar fields, whole nanoseconds and the UTC offset in force at
 * that moment, and writes such a record as text.
 */
#include "backup/local_time.h"

#include <ctime>

#include <fmt/format.h>

#include "db/datetime_text.h"

namespace dv::backup {

LocalTime local_time(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto since = at.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs);
  // The cast rounds toward zero, so times before 1970 leave a negative rest: -0.25 s gives 0 s and
  // -250000000 ns, corrected to -1 s and 750000000 ns.
  if (nanos.count() < 0) {
    secs -= seconds(1);
    nanos += seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900,           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<std::uint32_t>(nanos.count()), static_cast<int>(tm.tm_gmtoff)};
}

std::string rfc3339(const LocalTime& t) {
  const dv::db::CivilDate date{t.year, t.month, t.day};
  const dv::db::TimeOfDay time{t.hour, t.minute, t.second, t.nanos};
  // The sign is written apart because -1800 / 3600 is 0 and would lose it. An offset of -12600
  // gives "-03:30".
  const int off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  return fmt::format("{}T{}{}{:02}:{:02}", dv::db::date_text(date), dv::db::time_text(time),
                     t.offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
}

}  // namespace dv::backup
