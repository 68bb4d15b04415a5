/*
 * Pins down how SQLite date and time values become reply text. Table-driven tests feed text to
 * reformat_datetime, reformat_date and reformat_time, another checks that is_reply_date agrees
 * with reformat_date, and the last converts epoch seconds and Julian day numbers. An expected
 * nullopt means the value must be refused. The tests share no state and can run in any order.
 */
#include "db/sqlite/sqlite_datetime_text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace dv::db::sqlite {
namespace {

using Opt = std::optional<std::string>;

struct TextCase {
  const char* in;
  Opt out;
};

TEST(SqliteDatetimeText, DateTimes) {
  // Fractions print with three, six or nine digits, the shortest group that loses nothing: .5
  // becomes .500 and .1234567 becomes .123456700. Digits past the ninth are cut, and an all-zero
  // fraction disappears.
  const TextCase cases[] = {
      {"2024-03-05 10:20:30", "2024-03-05 10:20:30"},
      {"2024-03-05T10:20:30+02:00", "2024-03-05 10:20:30"},  // offset dropped, time kept as written
      {"2024-03-05T10:20:30Z", "2024-03-05 10:20:30"},
      {"2024-03-05t10:20:30z", "2024-03-05 10:20:30"},  // RFC 3339 allows lower case
      {"2024-03-05 10:20", "2024-03-05 10:20:00"},
      {"2024-03-05T10:20Z", "2024-03-05 10:20:00"},
      {"2024-03-05 10:20-05:30", "2024-03-05 10:20:00"},
      {"2024-03-05 10:20:30.5", "2024-03-05 10:20:30.500"},
      {"2024-03-05 10:20:30.123456", "2024-03-05 10:20:30.123456"},
      {"2024-03-05 10:20:30.1234567", "2024-03-05 10:20:30.123456700"},
      {"2024-03-05 10:20:30.123456789123", "2024-03-05 10:20:30.123456789"},
      {"2024-03-05 10:20:30.000", "2024-03-05 10:20:30"},
      {"2024-3-5 1:2:3", "2024-03-05 01:02:03"},
      {"2024-02-29 00:00:00", "2024-02-29 00:00:00"},
      {"2023-02-29 00:00:00", std::nullopt},  // no such day
      {"2024-03-05 24:00:00", std::nullopt},
      {"2024-03-05t10:20", std::nullopt},  // lower case t only in the strict RFC shape
      {"2024-03-05", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-03-05 10:20:30 extra", std::nullopt},
      {"2024-03-05 10:20:30.", std::nullopt},
      {"", std::nullopt},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed input tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(reformat_datetime(c.in), c.out) << c.in;
}

TEST(SqliteDatetimeText, DatesAndTimes) {
  EXPECT_EQ(reformat_date("2024-03-05"), Opt("2024-03-05"));
  EXPECT_EQ(reformat_date("2024-3-5"), Opt("2024-03-05"));
  EXPECT_EQ(reformat_date("05.03.2024"), std::nullopt);
  EXPECT_EQ(reformat_date("2024-13-01"), std::nullopt);
  EXPECT_EQ(reformat_date("2024-03-05 10:00"), std::nullopt);

  // Times have rules of their own: 10:20:30.f is accepted and prints no fraction, and a lower case
  // z is refused although the date-time table accepts one.
  const TextCase times[] = {
      {"10:20", "10:20:00"},        {"10:20:30", "10:20:30"},     {"10:20:30.25", "10:20:30.250"},
      {"10:20Z", "10:20:00"},       {"10:20+01:00", "10:20:00"},  {"10:20:30.001Z", "10:20:30.001"},
      {"10:20:30.f", "10:20:30"},   {"25:00", std::nullopt},      {"10", std::nullopt},
      {"10:20:30 pm", std::nullopt}, {"10:20z", std::nullopt},
  };
  for (const auto& c : times) EXPECT_EQ(reformat_time(c.in), c.out) << c.in;
}

// The cell writers hand a date that is already in the reply's form over as
// it is: only where reformat_date gives it back unchanged.
TEST(SqliteDatetimeText, ADateInTheReplysFormIsKept) {
  const char* dates[] = {"2024-03-05", "0000-01-01", "9999-12-31", "2024-02-29", "2023-02-29", "2024-13-01",
                         "2024-00-10", "2024-04-31", "0000-00-00", "2024-3-05", "2024-03-5 ", "2024/03/05",
                         "+2024-03-0", "２０２４-03-05", "2024-03-05x", ""};
  for (const char* d : dates) {
    const auto again = reformat_date(d);
    // A refused date gives nullopt, and the && then makes the expected answer false without
    // reading it. A date that parses but is rewritten, as 2024-3-5 is, must give false too.
    EXPECT_EQ(is_reply_date(d), again && *again == d) << d;
  }
  // Fixed answers, because the loop above would also pass if both functions were wrong in the same
  // way.
  EXPECT_TRUE(is_reply_date("2024-02-29"));
  EXPECT_FALSE(is_reply_date("2023-02-29"));
}

TEST(SqliteDatetimeText, EpochSecondsAndJulianDays) {
  EXPECT_EQ(datetime_from_epoch(0), Opt("1970-01-01 00:00:00"));
  EXPECT_EQ(datetime_from_epoch(1709634030), Opt("2024-03-05 10:20:30"));
  EXPECT_EQ(datetime_from_epoch(-1), Opt("1969-12-31 23:59:59"));
  EXPECT_EQ(datetime_from_epoch(-62135596800), Opt("0001-01-01 00:00:00"));
  EXPECT_EQ(datetime_from_epoch(253402300800), Opt("+10000-01-01 00:00:00"));
  // The int64 extremes lie far outside the calendar's range and must give nullopt, not a wrapped
  // date.
  EXPECT_EQ(datetime_from_epoch(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(datetime_from_epoch(std::numeric_limits<std::int64_t>::min()), std::nullopt);

  // Julian days begin at noon, so midnight falls on .5: 2440587.5 is the Unix epoch and 2440588.0
  // is twelve hours later.
  EXPECT_EQ(datetime_from_julian(2440587.5), Opt("1970-01-01 00:00:00"));
  EXPECT_EQ(datetime_from_julian(2440588.0), Opt("1970-01-01 12:00:00"));
  EXPECT_EQ(datetime_from_julian(2440588.5), Opt("1970-01-02 00:00:00"));
  EXPECT_EQ(datetime_from_julian(2440587.75), Opt("1970-01-01 06:00:00"));
  EXPECT_EQ(datetime_from_julian(0.0), Opt("-4713-11-24 12:00:00"));
  // Julian days are read to the millisecond, as SQLite keeps them: the
  // double nearest 10:20:30 must not come back as 10:20:29.999993801.
  EXPECT_EQ(datetime_from_julian(2460374.9309027777), Opt("2024-03-05 10:20:30"));
  // 0.0123456 of a day is 1066.65984 s past noon, which is 17 min 46.65984 s and rounds to .660.
  EXPECT_EQ(datetime_from_julian(2451545.0123456), Opt("2000-01-01 12:17:46.660"));
  EXPECT_EQ(datetime_from_julian(2440587.4999999), Opt("1969-12-31 23:59:59.991"));
  EXPECT_EQ(datetime_from_julian(1e300), std::nullopt);
  EXPECT_EQ(datetime_from_julian(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(datetime_from_julian(std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace dv::db::sqlite
