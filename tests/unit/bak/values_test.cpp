// Stored values as text, by kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "bak/value_text.h"
#include "support/bak_writer.h"

namespace dv::bak {
namespace {

namespace w = dv::test::bak;

// Precision and scale matter to the decimal and numeric cases; the others leave them at 0.
BakTypeKind kind(BakType t, std::uint8_t precision = 0, std::uint8_t scale = 0) {
  BakTypeKind k{t};
  k.precision = precision;
  k.scale = scale;
  return k;
}

// Copies the bytes in the machine's own order, which matches the stored form on a little-endian
// machine.
std::string dbl(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
std::string flt(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
// Drops the top byte, so the value must stay below 2^24 = 16777216. Day counts fit easily.
std::string le24(std::uint32_t v) { return w::le32(v).substr(0, 3); }
// Five bytes hold values below 2^40, enough for a day in steps of 100 nanoseconds.
std::string le40(std::uint64_t v) { return w::le64(v).substr(0, 5); }
// Takes numbers so that zero bytes survive, which a plain string literal would lose.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(BakValues, TextOfEveryKind) {
  // 1999 years of 365 days are 729635, plus 484 leap days (499 - 19 + 4).
  constexpr std::uint32_t k2000 = 730119;  // days from 0001-01-01 to 2000-01-01
  struct Case {
    // For decimals the scale is in the kind: 12345 with scale 2 reads 123.45.
    BakTypeKind kind;
    // The first byte of a decimal is its sign, 1 for plus and 0 for minus. A datetime holds ticks
    // of 1/300 second and then days from 1900-01-01, so 2 ticks, 6.67 ms, print as .007. A
    // smalldatetime holds minutes first: 61 is 01:01. The first three groups of a unique
    // identifier are stored low byte first, the other eight bytes as printed.
    std::string stored;
    // A fixed-size value of the wrong length gives empty text, as four bytes do for a BigInt.
    // Binary data that reads as text is shown as text, otherwise as hex.
    std::string text;
    // Passed beside the kind and used by the time cases. At scale 7 the count 36611234567 is
    // 3661.1234567 seconds; at scale 3 the count 3661123 is 3661.123.
    std::uint8_t scale = 7;
  } cases[] = {
      {kind(BakType::BigInt), w::le64(static_cast<std::uint64_t>(-5)), "-5"},
      {kind(BakType::BigInt), w::le32(5), ""},
      {kind(BakType::Int), w::le32(static_cast<std::uint32_t>(-2147483647 - 1)), "-2147483648"},
      {kind(BakType::SmallInt), w::le16(0xFFFF), "-1"},
      {kind(BakType::TinyInt), "\xFF", "255"},
      {kind(BakType::Bit), "\x02", "1"},
      {kind(BakType::Bit), std::string(1, '\0'), "0"},
      {kind(BakType::Float), dbl(1.5), "1.5"},
      {kind(BakType::Float), dbl(100), "100"},
      {kind(BakType::Float), dbl(1e21), "1000000000000000000000"},
      {kind(BakType::Float), dbl(0.000125), "0.000125"},
      {kind(BakType::Float), dbl(std::nan("")), "NaN"},
      {kind(BakType::Float), dbl(-std::numeric_limits<double>::infinity()), "-inf"},
      {kind(BakType::Float), flt(1), ""},
      {kind(BakType::Real), flt(0.1f), "0.1"},
      {kind(BakType::VarChar), "\xFE\xFD\xDD", "şıİ"},
      {kind(BakType::VarChar), bytes({0xFF, 0xFE, 'a', 0, 0, 0}), "a"},
      {kind(BakType::VarChar), bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA7}), "ç"},
      {kind(BakType::Char), std::string("ab\0\0", 4), "ab"},
      {kind(BakType::Text), "NULL", "NULL"},
      {kind(BakType::NVarChar), w::utf16("Ağa") + "x", "Ağa"},
      {kind(BakType::NChar), w::utf16("ı") + std::string(2, '\0'), "ı"},
      {kind(BakType::NText), w::utf16("\xEF\xBB\xBFz"), "\xEF\xBB\xBFz"},
      {kind(BakType::UniqueIdentifier), bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
       "03020100-0504-0706-0809-0a0b0c0d0e0f"},
      {kind(BakType::UniqueIdentifier), "short", ""},
      {kind(BakType::Decimal, 18, 2), "\x01" + w::le64(12345), "123.45"},
      {kind(BakType::Decimal, 18, 2), std::string(1, '\0') + w::le64(12345), "-123.45"},
      {kind(BakType::Numeric, 5, 4), "\x01" + w::le32(5), "0.0005"},
      {kind(BakType::Numeric, 10, 0), "\x01" + w::le32(7), "7"},
      {kind(BakType::Decimal, 38, 0), "\x01" + w::le64(0x098A223FFFFFFFFFULL) + w::le64(0x4B3B4CA85A86C47AULL),
       "99999999999999999999999999999999999999"},
      {kind(BakType::Money), w::le64(123456), "12.3456"},
      {kind(BakType::Money), w::le64(static_cast<std::uint64_t>(-1)), "-0.0001"},
      {kind(BakType::SmallMoney), w::le32(static_cast<std::uint32_t>(-250000)), "-25.0000"},
      {kind(BakType::DateTime), w::le32(300) + w::le32(0), "1900-01-01 00:00:01"},
      {kind(BakType::DateTime), w::le32(1) + w::le32(static_cast<std::uint32_t>(-1)), "1899-12-31 00:00:00.003"},
      {kind(BakType::DateTime), w::le32(2) + w::le32(36524), "2000-01-01 00:00:00.007"},
      {kind(BakType::SmallDateTime), w::le16(61) + w::le16(1), "1900-01-02 01:01:00"},
      {kind(BakType::Date), le24(0), "0001-01-01"},
      {kind(BakType::Date), le24(k2000), "2000-01-01"},
      {kind(BakType::Time), le24(3661), "01:01:01", 0},
      {kind(BakType::Time), le40(36611234567ULL), "01:01:01.123456700", 7},
      {kind(BakType::DateTime2), w::le32(3661123) + le24(k2000), "2000-01-01 01:01:01.123", 3},
      {kind(BakType::DateTime2), le40(0) + le24(k2000 + 31), "2000-02-01 00:00:00", 7},
      {kind(BakType::Binary), "AB", "AB"},
      {kind(BakType::VarBinary), bytes({0xFF, 0}), "0xff00"},
      {kind(BakType::Image), bytes({0x80}), "0x80"},
      {kind(BakType::Unknown), "abc", "abc"},
  };
  for (const auto& c : cases) {
    const ByteSpan b(reinterpret_cast<const std::uint8_t*>(c.stored.data()), c.stored.size());
    // The kind's number in the message tells which row failed, as several rows expect the same
    // text.
    EXPECT_EQ(format_bak_value(c.kind, b, c.scale), c.text) << static_cast<int>(c.kind.type) << " " << c.text;
  }
  // No stored bytes must give empty text for every value up to Unknown, including kinds the table
  // above leaves out.
  for (int t = 0; t <= static_cast<int>(BakType::Unknown); ++t)
    EXPECT_EQ(format_bak_value(kind(static_cast<BakType>(t)), {}), "") << t;
}

}  // namespace
}  // namespace dv::bak
