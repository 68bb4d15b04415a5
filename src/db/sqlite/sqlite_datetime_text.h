// Date and time texts of SQLite cells: SQLite has no date type, so values of
// DATE, TIME and DATETIME columns are re-read from the texts, epoch integers
// and Julian day numbers that applications store, and written in one form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::db::sqlite {

// "%Y-%m-%d" of a text in the form year-month-day, or nothing.
std::optional<std::string> reformat_date(std::string_view text);
// True when reformat_date would give TEXT back as it is.
bool is_reply_date(std::string_view text);

// "%H:%M:%S%.f" of a time-of-day text (hh:mm, hh:mm:ss, fractions, an
// optional Z or offset, which is dropped), or nothing.
std::optional<std::string> reformat_time(std::string_view text);

// "%Y-%m-%d %H:%M:%S%.f" of a date-and-time text (space or T between the
// parts, optional fraction, Z or offset dropped), or nothing.
std::optional<std::string> reformat_datetime(std::string_view text);

// Seconds since the Unix epoch (UTC), or nothing outside the date range.
std::optional<std::string> datetime_from_epoch(std::int64_t seconds);

// A Julian day number, to the millisecond, or nothing when it is not finite
// or out of range.
std::optional<std::string> datetime_from_julian(double julian_day);

}  // namespace dv::db::sqlite
