#include "db/sqlite/sqlite_datetime_text.h"

#include <cmath>

#include "db/datetime_text.h"

namespace dv::db::sqlite {
namespace {

// The range of years the date type of the rest of the studio can hold.
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;

using Date = CivilDate;
using Time = TimeOfDay;

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool valid_date(const Date& d) {
  return d.year >= kMinYear && d.year <= kMaxYear && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= days_in_month(d.year, d.month);
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool eat(char c) {
    if (peek() != c || done()) return false;
    ++i_;
    return true;
  }
  // Between min and max decimal digits; the count read goes to *count.
  std::optional<std::int64_t> digits(int min, int max, int* count = nullptr) {
    std::int64_t v = 0;
    int n = 0;
    while (n < max && !done() && peek() >= '0' && peek() <= '9') {
      v = v * 10 + (peek() - '0');
      ++i_;
      ++n;
    }
    if (count) *count = n;
    if (n < min) return std::nullopt;
    return v;
  }
  bool spaces() {
    std::size_t start = i_;
    while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
    return i_ > start;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// year-month-day; strict asks for exactly four, two and two digits.
std::optional<Date> read_date(Cursor& c, bool* strict) {
  Date d;
  int n = 0;
  bool all_strict = true;
  if (c.peek() == '+' || c.peek() == '-') {
    bool neg = c.peek() == '-';
    c.eat(c.peek());
    auto y = c.digits(1, 9);
    if (!y) return std::nullopt;
    d.year = neg ? -*y : *y;
    all_strict = false;
  } else {
    auto y = c.digits(1, 4, &n);
    if (!y) return std::nullopt;
    d.year = *y;
    all_strict = n == 4;
  }
  if (!c.eat('-')) return std::nullopt;
  auto m = c.digits(1, 2, &n);
  if (!m) return std::nullopt;
  all_strict = all_strict && n == 2;
  if (!c.eat('-')) return std::nullopt;
  auto day = c.digits(1, 2, &n);
  if (!day) return std::nullopt;
  all_strict = all_strict && n == 2;
  d.month = static_cast<int>(*m);
  d.day = static_cast<int>(*day);
  if (!valid_date(d)) return std::nullopt;
  if (strict) *strict = all_strict;
  return d;
}

enum class Suffix { None, UpperZ, LowerZ, Offset };

struct TimeParse {
  Time time;
  bool has_seconds = false;
  bool strict = true;  // two-digit fields, as RFC 3339 writes them
  Suffix suffix = Suffix::None;
};

// hh:mm, or hh:mm:ss with an optional fraction (or the literal ".f"), then
// nothing, Z or an offset; the offset is checked and dropped.
std::optional<TimeParse> read_time(Cursor& c) {
  TimeParse p;
  int n = 0;
  auto h = c.digits(1, 2, &n);
  if (!h || *h > 23) return std::nullopt;
  p.strict = n == 2;
  if (!c.eat(':')) return std::nullopt;
  auto mi = c.digits(1, 2, &n);
  if (!mi || *mi > 59) return std::nullopt;
  p.strict = p.strict && n == 2;
  p.time.hour = static_cast<int>(*h);
  p.time.minute = static_cast<int>(*mi);
  if (c.eat(':')) {
    auto s = c.digits(1, 2, &n);
    if (!s || *s > 59) return std::nullopt;
    p.strict = p.strict && n == 2;
    p.time.second = static_cast<int>(*s);
    p.has_seconds = true;
    if (c.eat('.')) {
      if (c.eat('f')) {
        // "hh:mm:ss.f" is one of the accepted literal forms.
        return c.done() ? std::optional<TimeParse>(p) : std::nullopt;
      }
      int got = 0;
      auto frac = c.digits(1, 9, &got);
      if (!frac) return std::nullopt;
      std::int64_t ns = *frac;
      for (int k = got; k < 9; ++k) ns *= 10;
      p.time.nanos = static_cast<std::uint32_t>(ns);
      c.digits(0, 1 << 20);  // digits past nanoseconds are read and ignored
    }
  }
  if (c.eat('Z')) {
    p.suffix = Suffix::UpperZ;
  } else if (c.eat('z')) {
    p.suffix = Suffix::LowerZ;
  } else if (c.peek() == '+' || c.peek() == '-') {
    c.eat(c.peek());
    auto oh = c.digits(2, 2);
    if (!oh || *oh > 23) return std::nullopt;
    c.eat(':');
    auto om = c.digits(2, 2);
    if (!om || *om > 59) return std::nullopt;
    p.suffix = Suffix::Offset;
  }
  if (!c.done()) return std::nullopt;
  return p;
}

std::optional<std::string> from_epoch_parts(std::int64_t secs, std::uint32_t nanos) {
  // Outside about ±270,000 years no date can be written; stop before the
  // day arithmetic could overflow.
  constexpr std::int64_t kLimitDays = 100'000'000;
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  if (days > kLimitDays || days < -kLimitDays) return std::nullopt;
  Date d = civil_from_days(days);
  if (d.year < kMinYear || d.year > kMaxYear) return std::nullopt;
  Time t{static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60), nanos};
  return datetime_text(d, t);
}

}  // namespace

std::optional<std::string> reformat_date(std::string_view text) {
  Cursor c(text);
  auto d = read_date(c, nullptr);
  if (!d || !c.done()) return std::nullopt;
  return date_text(*d);
}

bool is_reply_date(std::string_view text) {
  if (!has_date_shape(text)) return false;
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  return valid_date(Date{number(0, 4), number(5, 2), number(8, 2)});
}

std::optional<std::string> reformat_time(std::string_view text) {
  Cursor c(text);
  auto t = read_time(c);
  // A lower-case z belongs to RFC 3339 date-times only.
  if (!t || t->suffix == Suffix::LowerZ) return std::nullopt;
  return time_text(t->time);
}

std::optional<std::string> reformat_datetime(std::string_view text) {
  Cursor c(text);
  bool strict_date = false;
  auto d = read_date(c, &strict_date);
  if (!d) return std::nullopt;
  bool lower_t = false;
  if (c.eat('T')) {
  } else if (c.eat('t')) {
    lower_t = true;
  } else if (!c.spaces()) {
    return std::nullopt;
  }
  auto t = read_time(c);
  if (!t) return std::nullopt;
  // A lower-case t or z is only RFC 3339, which wants the strict shape.
  if (lower_t || t->suffix == Suffix::LowerZ) {
    bool rfc = strict_date && t->strict && t->has_seconds && t->suffix != Suffix::None;
    if (!rfc) return std::nullopt;
  }
  return datetime_text(*d, t->time);
}

std::optional<std::string> datetime_from_epoch(std::int64_t seconds) { return from_epoch_parts(seconds, 0); }

std::optional<std::string> datetime_from_julian(double julian_day) {
  if (!std::isfinite(julian_day)) return std::nullopt;
  // A double near today's Julian day number resolves about 40 microseconds,
  // so finer digits are noise: julianday('2024-03-05 10:20:30') would show
  // as 10:20:29.999993801. SQLite's own date functions keep Julian days in
  // whole milliseconds; round to that.
  const double ms = std::round((julian_day - 2440587.5) * 86400000.0);
  // Beyond this no date is representable anyway, and the cast stays defined.
  if (!(std::fabs(ms) < 9.0e18)) return std::nullopt;
  const auto total = static_cast<std::int64_t>(ms);
  std::int64_t secs = total / 1000;
  std::int64_t rem = total % 1000;
  if (rem < 0) {
    rem += 1000;
    --secs;
  }
  return from_epoch_parts(secs, static_cast<std::uint32_t>(rem * 1'000'000));
}

}  // namespace dv::db::sqlite
