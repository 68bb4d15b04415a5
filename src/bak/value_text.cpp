/*
 * Turns the stored bytes of one column value into display text. format_bak_value picks a decoder
 * by column type. The fixed-width decoders give an empty text when the bytes are too few, while
 * decimal, time and datetime2 check a range of lengths and fall back to as_text_or_hex outside it.
 * Dates and times are first reduced to a day count from a base date and nanoseconds since
 * midnight, then passed to the dv::db text functions. No state is kept between calls.
 */
#include "bak/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "bak/page.h"
#include "core/text/utf8.h"
#include "db/datetime_text.h"

namespace dv::bak {
namespace {

using dv::db::CivilDate;
using dv::db::TimeOfDay;

// Sign, integer digits and exactly SCALE fraction digits (none for 0).
std::string scaled_text(bool negative, unsigned __int128 magnitude, unsigned scale) {
  // The lowest digit comes out first, so each one is put at the front. The do-while gives "0" for
  // a zero magnitude.
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  // Pads with zeros until one integer digit is left before the fraction: 5 at scale 2 becomes
  // "005" and then "0.05".
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  std::string out = negative ? "-" : "";
  out.append(digits, 0, digits.size() - scale);
  if (scale > 0) {
    out += '.';
    out.append(digits, digits.size() - scale, scale);
  }
  return out;
}

std::string signed_scaled(std::int64_t v, unsigned scale) {
  const bool negative = v < 0;
  // Negating the smallest int64 would overflow, so v + 1 is negated in 64 bits and the missing 1
  // is added back in 128 bits.
  const auto magnitude = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  return scaled_text(negative, magnitude, scale);
}

// Without a precision, to_chars writes the fewest digits that read back to the same F. A float
// must therefore stay a float: 0.1f gives "0.1", but widened to double it would show its rounding
// error.
template <class F>
std::string shortest(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Fixed notation needs up to 309 integer digits for a large double and about 324 decimals for a
  // tiny one, so 400 bytes hold every finite value.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Reads the first n bytes as a little-endian number, highest byte first: 01 02 gives 2 * 256 + 1 =
// 513. n must not exceed b.size(), and above 8 the top bytes would be shifted out.
std::uint64_t le_n(ByteSpan b, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
  return v;
}

CivilDate days_after(const CivilDate& base, std::int64_t days) {
  return dv::db::civil_from_days(dv::db::days_from_civil(base) + days);
}
constexpr CivilDate kYear1900{1900, 1, 1};
constexpr CivilDate kYear1{1, 1, 1};

// Expects nanoseconds since midnight; the hour is not reduced modulo 24.
TimeOfDay time_of(std::uint64_t nanos) {
  TimeOfDay t;
  const std::uint64_t secs = nanos / 1'000'000'000;
  t.nanos = static_cast<std::uint32_t>(nanos % 1'000'000'000);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

std::uint64_t nanos_of_ticks(std::uint64_t ticks, std::uint8_t scale) {
  if (scale > 7) scale = 7;
  std::uint64_t unit = 1;
  // One tick is 10^-scale seconds, so the factor is 10^(9 - scale): 100 at scale 7, 1,000,000 at
  // scale 3.
  for (int i = scale; i < 9; ++i) unit *= 10;
  return ticks * unit;
}

// Also the fallback for values of an unexpected length, so their bytes still show up in the
// output.
std::string as_text_or_hex(ByteSpan b) {
  const std::string_view s = as_chars(b);
  return dv::text::is_valid_utf8(s) ? std::string(s) : hex_text(b);
}

std::string decimal_value(ByteSpan b, std::uint8_t scale) {
  // A sign byte (1 positive) and the magnitude as a little-endian integer.
  if (b.size() < 2 || b.size() > 17) return as_text_or_hex(b);
  unsigned __int128 magnitude = 0;
  // Stops before byte 0, the sign. The 17-byte limit above leaves at most 16 magnitude bytes,
  // which just fill the 128 bits.
  for (std::size_t i = b.size(); i-- > 1;) magnitude = (magnitude << 8) | b[i];
  // A zero magnitude never gets a minus, whatever its sign byte says.
  return scaled_text(b[0] == 0 && magnitude != 0, magnitude, scale);
}

std::string datetime_value(ByteSpan b) {
  if (b.size() < 8) return {};
  // Ticks of 1/300 s since midnight, then days since 1900-01-01; shown to
  // the millisecond as the server rounds it.
  const std::uint64_t ms = (static_cast<std::uint64_t>(le32(b.data())) * 10 + 1) / 3;
  // Signed, since dates before 1900 have a negative day count.
  const auto days = static_cast<std::int32_t>(le32(b.data() + 4));
  return dv::db::datetime_text(days_after(kYear1900, days), time_of(ms * 1'000'000));
}

std::string smalldatetime_value(ByteSpan b) {
  if (b.size() < 4) return {};
  const std::uint64_t minutes = le16(b.data());
  // Minutes since midnight come first, then an unsigned day count, so no date before 1900 can
  // occur here.
  return dv::db::datetime_text(days_after(kYear1900, le16(b.data() + 2)), time_of(minutes * 60'000'000'000ULL));
}

std::string time_value(ByteSpan b, std::uint8_t scale) {
  if (b.size() < 3 || b.size() > 5) return as_text_or_hex(b);
  return dv::db::time_text(time_of(nanos_of_ticks(le_n(b, b.size()), scale)));
}

std::string datetime2_value(ByteSpan b, std::uint8_t scale) {
  // The time of day (3 to 5 bytes), then days since 0001-01-01 (3 bytes).
  if (b.size() < 6 || b.size() > 8) return as_text_or_hex(b);
  // The day count has a fixed width, so the time gets the rest: 8 bytes split into 5 and 3.
  const std::size_t time_bytes = b.size() - 3;
  const auto days = static_cast<std::int64_t>(le_n(b.subspan(time_bytes), 3));
  return dv::db::datetime_text(days_after(kYear1, days), time_of(nanos_of_ticks(le_n(b, time_bytes), scale)));
}

std::string guid_value(ByteSpan b) {
  if (b.size() < 16) return {};
  const std::uint8_t* g = b.data();
  // The first three groups are little-endian numbers and the last eight bytes are printed in
  // stored order: 33 22 11 00 at the start shows as 00112233.
  return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", le32(g), le16(g + 4),
                     le16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

}  // namespace

std::string hex_text(ByteSpan b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  out.reserve(2 + 2 * b.size());
  for (std::uint8_t c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string format_bak_value(const BakTypeKind& kind, ByteSpan b, std::uint8_t scale) {
  // Must come before the switch: TinyInt and Bit read b[0] without a length check of their own.
  if (b.empty()) return {};
  switch (kind.type) {
    case BakType::BigInt: return b.size() >= 8 ? std::to_string(static_cast<std::int64_t>(le64(b.data()))) : "";
    case BakType::Int: return b.size() >= 4 ? std::to_string(static_cast<std::int32_t>(le32(b.data()))) : "";
    case BakType::SmallInt: return b.size() >= 2 ? std::to_string(static_cast<std::int16_t>(le16(b.data()))) : "";
    case BakType::TinyInt: return std::to_string(b[0]);
    case BakType::Bit: return b[0] != 0 ? "1" : "0";
    case BakType::Float: {
      if (b.size() < 8) return {};
      double v;
      std::memcpy(&v, b.data(), 8);
      return shortest(v);
    }
    case BakType::Real: {
      if (b.size() < 4) return {};
      float v;
      std::memcpy(&v, b.data(), 4);
      return shortest(v);
    }
    case BakType::Char:
    case BakType::VarChar:
    case BakType::Text: return std::string(trim_nul_end(marked_text(b)));
    case BakType::NChar:
    case BakType::NVarChar:
    case BakType::NText: return std::string(trim_nul_end(utf16le_text(b)));
    case BakType::UniqueIdentifier: return guid_value(b);
    case BakType::Decimal:
    // Decimals take their scale from the column type, while time and datetime2 use the scale
    // argument.
    case BakType::Numeric: return decimal_value(b, kind.scale);
    case BakType::Money:
      // Money is an integer count of ten-thousandths: 12345 gives "1.2345".
      return b.size() >= 8 ? signed_scaled(static_cast<std::int64_t>(le64(b.data())), 4) : "";
    case BakType::SmallMoney:
      return b.size() >= 4 ? signed_scaled(static_cast<std::int32_t>(le32(b.data())), 4) : "";
    case BakType::DateTime: return datetime_value(b);
    case BakType::SmallDateTime: return smalldatetime_value(b);
    case BakType::Date:
      return b.size() >= 3 ? dv::db::date_text(days_after(kYear1, static_cast<std::int64_t>(le_n(b, 3)))) : "";
    case BakType::Time: return time_value(b, scale);
    case BakType::DateTime2: return datetime2_value(b, scale);
    case BakType::Binary:
    case BakType::VarBinary:
    case BakType::Image:
    case BakType::Unknown: return as_text_or_hex(b);
  }
  // Reached only by a type value outside the cases above. With no default label, compilers can
  // warn when a new enumerator is left out.
  return as_text_or_hex(b);
}

}  // namespace dv::bak
