/*
 * Converts between calendar dates and day counts, and writes dates and times as text. The text
 * functions fill a TextBuf on the stack through put_date and put_time, then return a new string or
 * overwrite the caller's. The day arithmetic starts its years in March, which puts the leap day
 * last, and works in eras of 400 years, each 146097 days long.
 */
#include "db/datetime_text.h"

namespace dv::db {
namespace {

// The texts are built in a small buffer and copied out once: a grid of
// dates would otherwise pay several allocations per cell.
class TextBuf {
 public:
  void ch(char c) { buf_[n_++] = c; }
  void digits(std::uint64_t v, int width) {
    char tmp[20];
    int k = 0;
    // Digits come out lowest first and are written back in reverse; the do loop gives zero its one
    // digit. Width is a minimum: 7 at width 2 becomes "07", and a longer number is never cut.
    do {
      tmp[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    for (int pad = width - k; pad > 0; --pad) ch('0');
    while (k) ch(tmp[--k]);
  }
  std::string str() const { return std::string(buf_, n_); }
  void assign_to(std::string& out) const { out.assign(buf_, n_); }

 private:
  // With fields in range the longest date and time takes 45 characters: a sign, 19 year digits, 6
  // for month and day, a space and 18 for the time.
  char buf_[64];
  std::size_t n_ = 0;
};

void put_date(TextBuf& b, const CivilDate& d) {
  // Four digits for years 0 to 9999, a sign outside them.
  if (d.year < 0) {
    b.ch('-');
    b.digits(static_cast<std::uint64_t>(-d.year), 4);
  } else if (d.year > 9999) {
    b.ch('+');
    // Such a year already has five digits or more, so it needs no padding: 12345 becomes "+12345".
    b.digits(static_cast<std::uint64_t>(d.year), 1);
  } else {
    b.digits(static_cast<std::uint64_t>(d.year), 4);
  }
  b.ch('-');
  b.digits(static_cast<std::uint64_t>(d.month), 2);
  b.ch('-');
  b.digits(static_cast<std::uint64_t>(d.day), 2);
}

// The fraction in 3, 6 or 9 digits, the fewest that show it exactly;
// nothing for a whole second.
void put_time(TextBuf& b, const TimeOfDay& t) {
  b.digits(static_cast<std::uint64_t>(t.hour), 2);
  b.ch(':');
  b.digits(static_cast<std::uint64_t>(t.minute), 2);
  b.ch(':');
  b.digits(static_cast<std::uint64_t>(t.second), 2);
  if (t.nanos == 0) return;
  b.ch('.');
  if (t.nanos % 1000000 == 0) {
    b.digits(t.nanos / 1000000, 3);
  } else if (t.nanos % 1000 == 0) {
    // The padding keeps the decimal place: 5000 ns is 5 microseconds and is written as "000005".
    b.digits(t.nanos / 1000, 6);
  } else {
    b.digits(t.nanos, 9);
  }
}

}  // namespace

// Traced for 1970-01-01: y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
// 719468, so the result is 0.
std::int64_t days_from_civil(const CivilDate& d) {
  const std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down: y = -1
  // gives era -1 and yoe 399, never a negative yoe.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 0,
  // 31, 61 and so on.
  const std::int64_t doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's final day:
  // 146096 gives 145999 / 365 = 399, where 400 would come out without it.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the March year before them, so they get the one year
  // back.
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::string date_text(const CivilDate& d) {
  TextBuf b;
  put_date(b, d);
  return b.str();
}

void assign_date_text(const CivilDate& d, std::string& out) {
  TextBuf b;
  put_date(b, d);
  b.assign_to(out);
}

bool has_date_shape(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

std::string time_text(const TimeOfDay& t) {
  TextBuf b;
  put_time(b, t);
  return b.str();
}

void assign_time_text(const TimeOfDay& t, std::string& out) {
  TextBuf b;
  put_time(b, t);
  b.assign_to(out);
}

namespace {

void put_datetime(TextBuf& b, const CivilDate& d, const TimeOfDay& t) {
  put_date(b, d);
  b.ch(' ');
  put_time(b, t);
}

}  // namespace

std::string datetime_text(const CivilDate& d, const TimeOfDay& t) {
  TextBuf b;
  put_datetime(b, d, t);
  return b.str();
}

void assign_datetime_text(const CivilDate& d, const TimeOfDay& t, std::string& out) {
  TextBuf b;
  put_datetime(b, d, t);
  b.assign_to(out);
}

}  // namespace dv::db
