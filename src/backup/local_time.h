// The machine's local time as backups record it: path tokens and the
// RFC 3339 times of manifests.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dv::backup {

struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanos = 0;
  int offset_seconds = 0;  // east of UTC
};

LocalTime local_time(std::chrono::system_clock::time_point at);
inline LocalTime local_time_now() { return local_time(std::chrono::system_clock::now()); }

// 2024-05-01T09:30:05.25+03:00: the offset always signed hours and minutes
// (never Z), a fraction of 3, 6 or 9 digits only when it is not zero.
std::string rfc3339(const LocalTime& t);

}  // namespace dv::backup
