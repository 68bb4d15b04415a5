/*
 * Checks how single cells are prepared for another database: a column's type decides a ValueKind,
 * text or typed cells are turned into that kind, and numbers, ucs2 texts and table names are
 * written out as SQL. The kind is the link between the parts, since parsing, converting and the
 * column lookup all work with the same enum. Most tests run a table of inputs and expected results
 * through one function. They share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "export/cells/cell_values.h"

namespace dv::export_ {
namespace {

using dv::db::Bytes;
using dv::db::CellValue;
using dv::db::DataType;
using K = DataType::Kind;

// For the types the program knows by kind; raw stays empty, so the trace of such a case is empty
// too.
DataType of(K kind) {
  DataType t;
  t.kind = kind;
  return t;
}

// For types known only by the server's own wording, where the kind has to be worked out from the
// text.
DataType raw(std::string text) {
  DataType t;
  t.kind = K::Raw;
  t.raw = std::move(text);
  return t;
}

TEST(CellValues, KindOfColumn) {
  struct Case {
    DataType type;
    ValueKind kind;
  };
  // Raw names are matched without regard to case or outer spaces, and a length such as (6) is
  // mostly ignored. Finding "int" somewhere in the name is not enough: POINT, Interval and
  // int4range are all Text. bit is the exception for lengths: alone it is Boolean, but bit(1) is
  // Text. tinyint(1) stays Integer.
  const Case cases[] = {
      {of(K::BigInt), ValueKind::Integer},
      {of(K::Decimal), ValueKind::Decimal},
      {of(K::Boolean), ValueKind::Boolean},
      {of(K::Timestamp), ValueKind::LocalTime},
      {of(K::DateTime), ValueKind::LocalTime},
      {of(K::Date), ValueKind::Text},
      {raw("datetime(6)"), ValueKind::LocalTime},
      {raw("timestamp without time zone"), ValueKind::LocalTime},
      {raw("time(3)"), ValueKind::LocalTime},
      {raw("smalldatetime"), ValueKind::LocalTime},
      // A zoned target reads the offset itself.
      {raw("timestamp with time zone"), ValueKind::Text},
      {raw("timestamptz"), ValueKind::Text},
      {raw("datetimeoffset(7)"), ValueKind::Text},
      {of(K::Blob), ValueKind::Text},
      {raw("INTEGER"), ValueKind::Integer},
      {raw("bigint unsigned"), ValueKind::Integer},
      {raw("tinyint(1)"), ValueKind::Integer},
      {raw("smallserial"), ValueKind::Integer},
      {raw("POINT"), ValueKind::Text},
      {raw("multipoint"), ValueKind::Text},
      {raw("double precision"), ValueKind::Decimal},
      {raw("smallmoney"), ValueKind::Decimal},
      {raw(" bit "), ValueKind::Boolean},
      {raw("bit(1)"), ValueKind::Text},
      {raw("BOOLEAN"), ValueKind::Boolean},
      {raw(""), ValueKind::Text},
      // Compound PostgreSQL types take their values as text, not numbers.
      {raw("Interval"), ValueKind::Text},
      {raw("interval day to second"), ValueKind::Text},
      {raw("int4range"), ValueKind::Text},
      {raw("int8multirange"), ValueKind::Text},
      {raw("integer[]"), ValueKind::Text},
      {raw("_int4"), ValueKind::Text},
      {raw("ARRAY"), ValueKind::Text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.raw);
    EXPECT_EQ(value_kind_of_column(c.type), c.kind);
  }
}

TEST(CellValues, ParseTextCell) {
  struct Case {
    std::string text;
    ValueKind kind;
    CellValue value;  // the failure text as a string cell when FAILS
    // Only the failing rows set this, so the others can leave it out.
    bool fails = false;
  };
  // Numbers and booleans are trimmed first, Unicode spaces included, while Text keeps its spaces.
  // 9223372036854775808 is one above the int64 maximum and is refused, not clamped, but 1e400
  // becomes infinity. A single comma counts as the decimal point, so 1,5 is 1.5, while 1.234,56 is
  // refused. Error texts quote the input untrimmed. A zero offset is cut only when a time stands
  // before it: +00:00 and Z alone stay, and so does -00:00:00, which is a whole time with a sign.
  const Case cases[] = {
      {" 42 ", ValueKind::Integer, std::int64_t{42}},
      {"+7", ValueKind::Integer, std::int64_t{7}},
      {"-0", ValueKind::Integer, std::int64_t{0}},
      {"007", ValueKind::Integer, std::int64_t{7}},
      {"-9223372036854775808", ValueKind::Integer, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", ValueKind::Integer, std::string("\"9223372036854775808\" tamsayıya çevrilemedi"), true},
      {"", ValueKind::Integer, std::string("\"\" tamsayıya çevrilemedi"), true},
      {"-", ValueKind::Integer, std::string("\"-\" tamsayıya çevrilemedi"), true},
      {"+-1", ValueKind::Integer, std::string("\"+-1\" tamsayıya çevrilemedi"), true},
      {"1.0", ValueKind::Integer, std::string("\"1.0\" tamsayıya çevrilemedi"), true},
      {"1,5", ValueKind::Decimal, 1.5},
      {"\u00a02.5\u2003", ValueKind::Decimal, 2.5},
      {"1e400", ValueKind::Decimal, std::numeric_limits<double>::infinity()},
      {"1.234,56", ValueKind::Decimal, std::string("\"1.234,56\" ondalık sayıya çevrilemedi"), true},
      {"  ", ValueKind::Decimal, std::string("\"  \" ondalık sayıya çevrilemedi"), true},
      {"YES", ValueKind::Boolean, true},
      {" Off ", ValueKind::Boolean, false},
      {"2", ValueKind::Boolean, std::string("\"2\" mantıksal değere çevrilemedi"), true},
      {"si", ValueKind::Boolean, std::string("\"si\" mantıksal değere çevrilemedi"), true},
      {" a ", ValueKind::Text, std::string(" a ")},
      // A zoned source's UTC time reaches a zone-less column without its
      // offset; any other offset stays for the server to judge.
      {"2024-01-02 03:04:05.123+00:00", ValueKind::LocalTime, std::string("2024-01-02 03:04:05.123")},
      {"2024-01-02 03:04:05 +00:00", ValueKind::LocalTime, std::string("2024-01-02 03:04:05")},
      {"03:04:05.5+00", ValueKind::LocalTime, std::string("03:04:05.5")},
      {"2024-01-02T03:04:05Z", ValueKind::LocalTime, std::string("2024-01-02T03:04:05")},
      {"03:04:05-00:00", ValueKind::LocalTime, std::string("03:04:05")},
      {"03:04:05+0000", ValueKind::LocalTime, std::string("03:04:05")},
      {"03:04:05+02:00", ValueKind::LocalTime, std::string("03:04:05+02:00")},
      {"-00:00:00", ValueKind::LocalTime, std::string("-00:00:00")},
      {"2024-01-02 00:00:00", ValueKind::LocalTime, std::string("2024-01-02 00:00:00")},
      {"+00:00", ValueKind::LocalTime, std::string("+00:00")},
      {"Z", ValueKind::LocalTime, std::string("Z")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_text_cell(c.text, c.kind);
    if (c.fails) {
      ASSERT_FALSE(r);
      // For a failing row value holds the expected message, not a cell.
      EXPECT_EQ(r.error(), std::get<std::string>(c.value));
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.value);
    }
  }
  // Kept out of the table because NaN is not equal to itself, so EXPECT_EQ could not match it.
  const auto nan = parse_text_cell("NaN", ValueKind::Decimal);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(std::get<double>(*nan)));
}

// Unlike parsing, a conversion does not report text that does not fit; it hands the cell back as
// it came.
TEST(CellValues, ConvertCellToKind) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CellValue from;
    ValueKind kind;
    CellValue to;
  };
  // Doubles lose their fraction towards zero, so -2.9 gives -2, and values beyond int64 stop at
  // its limits. NaN becomes 0 as an integer but true as a boolean, because only zero, negative
  // zero included, is false. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it drops
  // to 2^53. Bytes and null pass through whatever the kind.
  const Case cases[] = {
      {std::string("abc"), ValueKind::Integer, std::string("abc")},
      {std::string(" 12 "), ValueKind::Integer, std::int64_t{12}},
      {2.9, ValueKind::Integer, std::int64_t{2}},
      {-2.9, ValueKind::Integer, std::int64_t{-2}},
      {nan, ValueKind::Integer, std::int64_t{0}},
      {1e300, ValueKind::Integer, std::numeric_limits<std::int64_t>::max()},
      {-1e300, ValueKind::Integer, std::numeric_limits<std::int64_t>::min()},
      {nan, ValueKind::Boolean, true},
      {-0.0, ValueKind::Boolean, false},
      {true, ValueKind::Text, std::string("1")},
      {true, ValueKind::Decimal, 1.0},
      {std::int64_t{-5}, ValueKind::Text, std::string("-5")},
      {std::int64_t{9007199254740993}, ValueKind::Decimal, 9007199254740992.0},
      {std::int64_t{3}, ValueKind::Boolean, true},
      {2.5, ValueKind::Text, std::string("2.5")},
      {Bytes{1, 2}, ValueKind::Integer, Bytes{1, 2}},
      {Bytes{}, ValueKind::Text, Bytes{}},
      {CellValue{}, ValueKind::Decimal, CellValue{}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Traced by position, since a cell may be null or bytes and has no text to show.
    SCOPED_TRACE(i);
    EXPECT_EQ(convert_cell_to_kind(cases[i].from, cases[i].kind), cases[i].to);
  }
}

TEST(CellValues, FormatFloatCell) {
  struct Case {
    double x;
    std::string text;
  };
  // The shortest digits that read back as the same double, spread out without an exponent.
  // 18446744073709551615.0 is stored as 2^64, whose shortest digits are 18446744073709552, and
  // zeros fill the remaining three places. 5e-324 needs 323 zeros after the point before its 5.
  // NaN and the infinities have no plain digits and come out as quoted words.
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {123.456, "123.456"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {1.5e300, "15" + std::string(299, '0')},
      {18446744073709551615.0, "18446744073709552000"},
      {std::numeric_limits<double>::quiet_NaN(), "'NaN'"},
      {std::numeric_limits<double>::infinity(), "'inf'"},
      {-std::numeric_limits<double>::infinity(), "'-inf'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_float_cell(c.x), c.text);
  }
  // A 1 followed by 308 zeros.
  EXPECT_EQ(format_float_cell(1e308).size(), 309u);
}

// What a ucs2 column's text becomes when UTF-8 could not carry it: the
// surrogates MariaDB hands over as three bytes each go back to their own
// two; anything else is left to the caller.
TEST(CellValues, RecodedUcs2Text) {
  struct Case {
    std::string bytes, charset;
    std::optional<std::string> literal;
  };
  // ED BE 84 carries the bits D, 3E and 04, which join to 0xDF84. In the second row a and ç widen
  // to 0061 and 00E7 in front of the pair D83D DE00. Refused are other charsets, empty text, a
  // four-byte character, an overlong form, a cut-off sequence and a broken second byte.
  const Case cases[] = {
      {"\xED\xBE\x84", "ucs2", "_ucs2 0xDF84"},
      {"a\xC3\xA7\xED\xA0\xBD\xED\xB8\x80", "ucs2", "_ucs2 0x006100E7D83DDE00"},
      {"\xED\xBE\x84", "utf8mb4", std::nullopt},
      {"", "ucs2", std::nullopt},
      {"\xF0\x9F\x98\x80", "ucs2", std::nullopt},
      {"\xE0\x80\x80", "ucs2", std::nullopt},
      {"\xED\xBE", "ucs2", std::nullopt},
      {"\xC3(", "ucs2", std::nullopt},
  };
  for (const auto& c : cases) {
    // Starts with a letter so that both rules show: a literal is added behind what is there, and a
    // refusal leaves the string as it was, with no half-written literal.
    std::string out = "x";
    const bool done = append_mysql_recoded_text(out, c.bytes, c.charset);
    EXPECT_EQ(done, c.literal.has_value()) << c.literal.value_or("none");
    EXPECT_EQ(out, "x" + c.literal.value_or("")) << c.literal.value_or("none");
  }
}

TEST(CellValues, QualifiedTableName) {
  using dv::db::ServerFlavour;
  // The closing bracket is doubled, so a]b cannot end the quoted name early.
  EXPECT_EQ(qualified_table_name(ServerFlavour::Mssql, "a]b", "dbo"), "[dbo].[a]]b]");
  // An empty schema counts as no schema; otherwise the name would begin with an empty quoted part
  // and a dot.
  EXPECT_EQ(qualified_table_name(ServerFlavour::Postgresql, "t", ""), "\"t\"");
  EXPECT_EQ(qualified_table_name(ServerFlavour::Mariadb, "t", std::nullopt), "`t`");
}

TEST(CellValues, ColumnKindLookup) {
  const std::vector<dv::db::ColumnMeta> columns{{"a", {}}, {"b", {}}, {"c", {}}};
  ColumnKindMap map;
  column_kind_map_insert(map, "c", ValueKind::Text);
  column_kind_map_insert(map, "a", ValueKind::Boolean);
  column_kind_map_insert(map, "a", ValueKind::Integer);  // the last one counts
  // Names are compared with case, so this entry matches none of the columns and must not replace
  // the kind of a.
  column_kind_map_insert(map, "A", ValueKind::Decimal);
  // The result follows the order of the columns, not of the inserts, and carries each column's
  // position: c stays at 2 although b, which has no kind, is left out.
  const std::vector<KindedColumn> all{{"a", 0, ValueKind::Integer}, {"c", 2, ValueKind::Text}};
  EXPECT_EQ(column_kind_lookup(columns, nullptr, map), all);
  // b is asked for but has no kind in the map, so the filter alone does not bring it in.
  const std::unordered_set<std::string> only_c{"c", "b"};
  EXPECT_EQ(column_kind_lookup(columns, &only_c, map), (std::vector<KindedColumn>{{"c", 2, ValueKind::Text}}));
  // An empty set lets no column through, whereas the null pointer above means no filter.
  const std::unordered_set<std::string> none;
  EXPECT_TRUE(column_kind_lookup(columns, &none, map).empty());
  EXPECT_TRUE(column_kind_lookup(columns, nullptr, {}).empty());
}

}  // namespace
}  // namespace dv::export_
