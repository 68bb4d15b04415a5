// Records read in key order, positional forms that may leave nothing out,
// and pairs: the same answers from text, from a parsed value and from a
// command's argument text read in place.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/argument_cursor.h"
#include "core/json/key_order.h"

namespace ordered {

struct Rec {
  std::string b;
  std::uint8_t a = 0;
  std::optional<std::string> c;
  bool operator==(const Rec&) const = default;
};
constexpr auto json_record(dv::json::Tag<Rec>) {
  using dv::json::field;
  return dv::json::record<Rec>("Rec", field("b", &Rec::b), field("a", &Rec::a), field("c", &Rec::c));
}
inline void json_read(dv::json::Cursor& c, Rec& out) { dv::json::read_key_ordered(c, out, dv::json::Exact); }

}  // namespace ordered

namespace {

using ordered::Rec;

// The reply of each of the three cursors for TEXT, which must agree.
// (A file's text reports a longer array as trailing characters: WITH_TEXT
// leaves the text cursor out.)
template <class T>
dv::Expected<T> read_everywhere(const std::string& text, bool with_text = true) {
  auto from_text = dv::json::read_text<T>(text);
  auto from_value = dv::json::read_json<T>(dv::json::Json::parse(text));
  dv::json::ArgumentCursor cursor(text);
  auto in_place = dv::json::read_from<T>(cursor);
  EXPECT_EQ(from_value.has_value(), in_place.has_value()) << text;
  if (!from_value && !in_place) {
    EXPECT_EQ(from_value.error(), in_place.error()) << text;
  }
  if (from_value && in_place) {
    EXPECT_EQ(*from_value, *in_place) << text;
  }
  if (!with_text) return from_value;
  EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
  if (!from_text && !from_value) {
    EXPECT_EQ(from_text.error().rfind(from_value.error(), 0), 0u) << from_text.error();
  }
  return from_value;
}

TEST(SortedRecord, TheFirstFaultyKeyInByteOrderDecides) {
  struct Case {
    std::string text;
    std::string error;
    bool with_text = true;
  };
  const Case cases[] = {
      // "a" sorts before "b" although it comes later in the text.
      {R"({"b": 1, "a": 300})", "invalid value: integer `300`, expected u8"},
      {R"({"c": 5, "b": 1})", "invalid type: integer `1`, expected a string"},
      // Escaped keys sort by their decoded text.
      {R"({"\u0062": 2, "\u0061": "x"})", "invalid type: string \"x\", expected u8"},
      // Faulty values are found before missing fields.
      {R"({"c": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"c": "x", "a": 1})", "missing field `b`"},
      // The positional form holds every field, an optional one too.
      {R"(["x", 1])", "invalid length 2, expected struct Rec with 3 elements"},
      {R"(["x", 1, null, 4])", "invalid length 4, expected fewer elements in array", false},
  };
  for (const auto& c : cases) {
    auto r = read_everywhere<Rec>(c.text, c.with_text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  auto ok = read_everywhere<Rec>(R"({"z": [1, {"q": 2}], "c": null, "b": "x", "a": 7})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Rec{"x", 7, std::nullopt}));
  auto nested = read_everywhere<std::vector<Rec>>(R"([{"b": "p", "a": 1, "c": "q"}, ["r", 2, null]])");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->at(0), (Rec{"p", 1, "q"}));
  EXPECT_EQ(nested->at(1), (Rec{"r", 2, std::nullopt}));
}

TEST(SortedRecord, ARepeatedKeyOfArgumentTextCountsOnceWithItsLastValue) {
  dv::json::ArgumentCursor cursor(R"({"b": 5, "a": 1, "b": "y"})");
  auto r = dv::json::read_from<Rec>(cursor);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->b, "y");
  // A file's text too, and a record nested in another.
  auto nested = read_everywhere<std::vector<Rec>>(R"([{"b": 5, "a": 1, "b": "y", "a": 2}, {"a": 3, "b": "z"}])");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(*nested, (std::vector<Rec>{{"y", 2, std::nullopt}, {"z", 3, std::nullopt}}));
}

TEST(PairReader, ATupleOfTwo) {
  using Pair = std::pair<std::string, std::uint64_t>;
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"("t")", "invalid type: string \"t\", expected a tuple of size 2"},
      {R"([])", "invalid length 0, expected a tuple of size 2"},
      {R"(["t"])", "invalid length 1, expected a tuple of size 2"},
      {R"(["t", 1, 2])", "invalid length 3, expected fewer elements in array"},
      {R"(["t", -1])", "invalid value: integer `-1`, expected u64"},
      {R"(["t", 1.5])", "invalid type: floating point `1.5`, expected u64"},
      {R"([1, 1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_everywhere<Pair>(c.text, false);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  auto ok = read_everywhere<Pair>(R"(["orders", 18446744073709551615])");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Pair{"orders", 18446744073709551615ULL}));
}

}  // namespace
