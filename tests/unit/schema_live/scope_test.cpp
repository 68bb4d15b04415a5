// Scopes, empty schemas and cell texts.
#include "schema_live/scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/reader.h"
#include "db/cell_text.h"
#include "schema_core/model/schema_json.h"

namespace dv::schema_live {
namespace {

using dv::db::CellValue;

// Covers both accepted shapes of the scope argument, an object by field name and an array by
// position, and the inputs that are refused with an error text.
TEST(IntrospectScope, ArgumentReading) {
  // An absent argument, an empty one and one of blanks only must all give the default scope; none
  // of them reaches the caller as a JSON error.
  for (const std::optional<std::string>& every : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                  std::optional<std::string>{" \t\n"}}) {
    auto s = read_scope_argument(every);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, IntrospectScope{});
  }
  // The unknown key `other` is passed over rather than refused.
  auto one = read_scope_argument(R"({"tables":["orders"],"other":1})");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->tables, std::vector<std::string>{"orders"});
  // In the array form the first element fills `tables` and the second `include_views`.
  auto positional = read_scope_argument(R"([["a","b"],true])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->tables, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(positional->include_views);
  // Only the fixed prefix is compared; the whole message is printed if the check fails.
  auto bad = read_scope_argument("orders");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Kapsam JSON hatası: ")) << bad.error();
  // A repeated field is refused even though its first value is an empty list.
  auto twice = read_scope_argument(R"({"tables":[],"tables":["x"]})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("duplicate field `tables`"), std::string::npos) << twice.error();
  EXPECT_FALSE(read_scope_argument(R"({"tables":"x"})"));
  // A complete object followed by more text is refused, so the reader must check what comes after
  // the value.
  EXPECT_FALSE(read_scope_argument(R"({} x)"));
}

TEST(NewSchema, TwoDifferOnlyInTheirFreshIds) {
  auto a = schema_core::new_schema("shop", "mysql");
  auto b = schema_core::new_schema("shop", "mysql");
  // 36 characters is the text form of a UUID, and index 14 holds its version digit: 4 means
  // randomly generated.
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_EQ(a.id[14], '4');
  EXPECT_NE(a.id, b.id);
  // With the ids made equal, comparing the whole structs proves that no other field varies between
  // calls.
  b.id = a.id;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.schema_version, 1u);
  EXPECT_EQ(a.naming, schema_core::default_naming_options());
}

TEST(CellText, EveryKind) {
  // With default options both null and bytes give no text at all. Doubles print without an
  // exponent, so 1e21 is written out in full, and 2.0 loses its fraction. NaN drops its sign while
  // infinity keeps it.
  const std::vector<std::pair<CellValue, std::optional<std::string>>> cases = {
      {CellValue{}, std::nullopt},
      {CellValue{true}, "true"},
      {CellValue{std::int64_t{-42}}, "-42"},
      {CellValue{2.0}, "2"},
      {CellValue{1.5}, "1.5"},
      {CellValue{1e21}, "1000000000000000000000"},
      {CellValue{0.0001}, "0.0001"},
      {CellValue{std::numeric_limits<double>::quiet_NaN()}, "NaN"},
      {CellValue{-std::numeric_limits<double>::quiet_NaN()}, "NaN"},
      {CellValue{std::numeric_limits<double>::infinity()}, "inf"},
      {CellValue{-std::numeric_limits<double>::infinity()}, "-inf"},
      {CellValue{std::string("abc")}, "abc"},
      {CellValue{dv::db::Bytes{0x61}}, std::nullopt},
  };
  for (const auto& [cell, text] : cases) EXPECT_EQ(dv::db::cell_to_text(cell), text) << text.value_or("none");
}

TEST(CellText, ReadingsOfNullBoolAndBytes) {
  using Opt = dv::db::CellTextOptions;
  const Opt listing{.bytes = Opt::BytesAs::List, .null_empty = true};
  const Opt status{.bool_digits = true, .bytes = Opt::BytesAs::Utf8, .null_empty = true};
  const Opt grants{.bytes = Opt::BytesAs::Utf8, .null_empty = true};
  const Opt preview{.bytes = Opt::BytesAs::Empty, .bool_empty = true, .null_word = true};
  struct Case {
    CellValue cell;
    std::string listing, status, grants, preview;
  };
  // Each row gives one cell and its text under the four option sets, in the order of the fields
  // above. In the last row 0xff is not valid UTF-8 and becomes U+FFFD (EF BF BD), while the pair
  // c3 a7 is valid and stays.
  const std::vector<Case> cases = {
      {CellValue{}, "", "", "", "NULL"},
      {CellValue{true}, "true", "1", "true", ""},
      {CellValue{false}, "false", "0", "false", ""},
      {CellValue{std::int64_t{-7}}, "-7", "-7", "-7", "-7"},
      {CellValue{0.25}, "0.25", "0.25", "0.25", "0.25"},
      {CellValue{dv::db::Bytes{}}, "Bytes([])", "", "", ""},
      {CellValue{dv::db::Bytes{1, 2}}, "Bytes([1, 2])", "\x01\x02", "\x01\x02", ""},
      {CellValue{dv::db::Bytes{0x61, 0xff, 0xc3, 0xa7}}, "Bytes([97, 255, 195, 167])", "a\xEF\xBF\xBD\xC3\xA7",
       "a\xEF\xBF\xBD\xC3\xA7", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dv::db::cell_to_text(c.cell, listing), c.listing);
    EXPECT_EQ(dv::db::cell_to_text(c.cell, status), c.status);
    EXPECT_EQ(dv::db::cell_to_text(c.cell, grants), c.grants);
    EXPECT_EQ(dv::db::cell_to_text(c.cell, preview), c.preview);
  }
}

TEST(CellText, FirstColumnTextsSkipsRowsWithoutOne) {
  // The second row starts with null and the third has no cells, so both are skipped. In the fourth
  // only the first cell counts; the null after it changes nothing.
  const std::vector<dv::db::Row> rows = {{CellValue{std::int64_t{7}}}, {CellValue{}}, {},
                                         {CellValue{std::string("abc")}, CellValue{}}, {CellValue{true}}};
  EXPECT_EQ(dv::db::first_column_texts(rows), (std::vector<std::string>{"7", "abc", "true"}));
}

}  // namespace
}  // namespace dv::schema_live
