/*
 * Checks how JSON becomes C++ values and back, using small sample types whose member names and
 * rules are given by json_enum and json_record functions beside them. The same descriptions serve
 * read_text, which reads raw text and ends its refusals with a line and column, and read_json,
 * which reads an already parsed Json and gives no place. Tables of inputs pin the exact wording of
 * the refusals, so a changed word or column fails here. Later tests cover defaults, array form,
 * maps, the nesting bound, and writing followed by reading back.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace sample {

enum class Colour { Red, Green, Blue };
enum class Side { Left, Right };

// The Tag parameter carries a type of this namespace, which lets argument-dependent lookup find
// the overload from inside the library. The spellings are matched with case, so "Red" is refused,
// and the refusal lists them in the order given here.
constexpr auto json_enum(dv::json::Tag<Colour>) {
  return dv::json::enumeration<Colour>("Colour", {{"red", Colour::Red}, {"green", Colour::Green}, {"blue", Colour::Blue}});
}
// Two variants get a different wording from three: "expected `left` or `right`" instead of
// "expected one of ...". That is why both enumerations are needed.
constexpr auto json_enum(dv::json::Tag<Side>) {
  return dv::json::enumeration<Side>("Side", {{"left", Side::Left}, {"right", Side::Right}});
}

struct Inner {
  std::uint16_t port = 22;
  Side side = Side::Left;
  bool operator==(const Inner&) const = default;
};
constexpr auto json_record(dv::json::Tag<Inner>) {
  using dv::json::field;
  // With Default, an absent port keeps its initial 22, while side must be present although it has
  // an initial value too. In array form `[]` is therefore refused with "invalid length 1":
  // position 0 may be missing, and position 1 is the first that may not.
  return dv::json::record<Inner>("Inner", field("port", &Inner::port, dv::json::Default), field("side", &Inner::side));
}

struct Outer {
  std::string name;
  Colour colour = Colour::Red;
  std::optional<std::uint32_t> count;
  double ratio = 0.5;
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  std::int32_t delta = 0;
  bool operator==(const Outer&) const = default;
};
constexpr auto json_record(dv::json::Tag<Outer>) {
  using dv::json::Default;
  using dv::json::field;
  // The order of the fields matters twice: it gives the positions of the array form and the order
  // in which members are written. The optional members count and inner may be absent without
  // Default; name is the one field that must be there.
  return dv::json::record<Outer>("Outer", field("name", &Outer::name), field("colour", &Outer::colour, Default),
                                 field("count", &Outer::count), field("ratio", &Outer::ratio, Default),
                                 field("tags", &Outer::tags, Default), field("inner", &Outer::inner),
                                 field("delta", &Outer::delta, Default));
}

struct Strict {
  bool on = false;
};
constexpr auto json_record(dv::json::Tag<Strict>) {
  // Both settings narrow what a record takes by default: an unknown member is otherwise skipped,
  // and an array is otherwise read by position.
  return dv::json::record<Strict>("Strict", dv::json::field("on", &Strict::on)).deny_unknown().no_array_form();
}

}  // namespace sample

namespace {

using dv::json::Json;

struct Case {
  const char* text;
  const char* error;  // nullptr: reads
};

// Each refusal once, from text (with its place) and the same value parsed.
TEST(JsonReader, RefusalsFromText) {
  // A column counts from 1 and names the last byte read when the fault was seen: in `{"name":5}`
  // it is 9, the 5 itself, and for empty text it is 0. A wrongly typed map or list is reported at
  // its opening bracket. Numbers are judged by how they are written, so `1e3` and `-0` are
  // floating point and no integer field takes them. The range rows sit one step outside:
  // 4294967296 is one above the largest u32, -2147483649 one below the smallest i32.
  const Case cases[] = {
      {R"({"name":"a"})", nullptr},
      {R"({})", "missing field `name` at line 1 column 2"},
      {"{\n \"name\": \"a\",\n \"name\": \"b\"}", "duplicate field `name` at line 3 column 7"},
      {R"({"name":"a","colour":"purple"})", "unknown variant `purple`, expected one of `red`, `green`, `blue` at line 1 column 29"},
      {R"({"name":"a","inner":{"side":"up"}})", "unknown variant `up`, expected `left` or `right` at line 1 column 32"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","count":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 22"},
      {R"({"name":"a","delta":-0})", "invalid type: floating point `-0.0`, expected i32 at line 1 column 22"},
      {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","count":1000.0})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 26"},
      {R"({"name":"a","count":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":"7"})", "invalid type: string \"7\", expected u32 at line 1 column 23"},
      {R"({"name":"a","tags":{}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"({"name":"a","inner":[]})", "invalid length 1, expected struct Inner with 2 elements at line 1 column 22"},
      {R"({"name":"a","inner":{"port":70000,"side":"left"}})", "invalid value: integer `70000`, expected u16 at line 1 column 33"},
      {R"({"name":"a","inner":true})", "invalid type: boolean `true`, expected struct Inner at line 1 column 24"},
      {R"({"name":"a","colour":3})", "expected value at line 1 column 22"},
      {R"({"name":"a","colour":{"blue":null}})", nullptr},
      {R"({"name":"a","colour":{"blue":1}})", "invalid type: integer `1`, expected unit at line 1 column 30"},
      {R"({"name":"a","delta":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 31"},
      {R"(["a","blue",null,1,[],{"side":"right"},3,4])", "trailing characters at line 1 column 42"},
      {R"("x")", "invalid type: string \"x\", expected struct Outer at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a","tags":[)", "EOF while parsing a list at line 1 column 20"},
      {R"({"name":"a","tags":["x",)", "EOF while parsing a value at line 1 column 24"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {"\xEF\xBB\xBF{\"name\":\"a\"}", "expected value at line 1 column 1"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 11"},
      {R"({name:1})", "key must be a string at line 1 column 3"},
      {R"({"name":"a","tags":[1 2]})", "expected `,` or `]` at line 1 column 23"},
      {R"({"name":"a","count":1e999})", "number out of range at line 1 column 25"},
  };
  for (const auto& c : cases) {
    auto r = dv::json::read_text<sample::Outer>(c.text);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.text << ": " << (r ? "" : r.error());
    } else {
      // The assertion ends the whole test, because the next line needs an error to compare; later
      // rows then go unchecked.
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

// Some refusals differ from those for text. A colour of 3 is "expected value" in text but a type
// error here, and eight elements for seven fields are "trailing characters" there but "invalid
// length 8" here.
TEST(JsonReader, RefusalsFromParsedValue) {
  const Case cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":"a","colour":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"name":"a","colour":{}})", "invalid value: map, expected map with a single key"},
      {R"({"name":"a","colour":"Red"})", "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
      {R"(["a","blue",null,1,[],{"side":"right"},3,4])", "invalid length 8, expected fewer elements in array"},
      {R"({"name":"a","inner":[80]})", "invalid length 1, expected struct Inner with 2 elements"},
      {R"({"name":"a","ratio":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"name":"a\n\"b"})", nullptr},
  };
  for (const auto& c : cases) {
    // Json::parse throws on malformed text, so this table can hold only well-formed JSON; syntax
    // faults belong to the table for text.
    auto r = dv::json::read_json<sample::Outer>(Json::parse(c.text));
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(JsonReader, ReadsMembersDefaultsAndArrayForm) {
  // Members come out of field order, with an unknown nested one first. The integer 2 must become
  // the double 2.0, a null count an empty optional, and the absent colour and port must keep their
  // defaults.
  auto r = dv::json::read_text<sample::Outer>(
      R"( {"skip":{"deep":[1,{"x":null}]},"delta":-3,"ratio":2,"tags":["x","y"],"count":null,)"
      R"("inner":{"side":"right"},"name":"n"} )");
  ASSERT_TRUE(r.has_value()) << r.error();
  sample::Outer want{"n", sample::Colour::Red, std::nullopt, 2.0, {"x", "y"}, sample::Inner{22, sample::Side::Right}, -3};
  EXPECT_EQ(*r, want);

  // Escapes are decoded in keys and values alike.
  auto esc = dv::json::read_text<sample::Outer>(R"({"na\u006de":"x\ty\"z","tags":["\u00e7",  "plain", ""]})");
  ASSERT_TRUE(esc.has_value()) << esc.error();
  EXPECT_EQ(esc->name, "x\ty\"z");
  EXPECT_EQ(esc->tags, (std::vector<std::string>{"\xC3\xA7", "plain", ""}));

  // Three elements are enough for seven fields, since the four left out are optional or have a
  // default.
  auto a = dv::json::read_text<sample::Outer>(R"(["n","green",7])");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->colour, sample::Colour::Green);
  EXPECT_EQ(a->count, 7u);
  EXPECT_EQ(a->ratio, 0.5);

  // Built in code, a non-negative number is a signed integer.
  auto v = dv::json::read_json<sample::Outer>(Json{{"name", "q"}, {"count", 5}, {"delta", 2147483647}});
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->count, 5u);
  EXPECT_EQ(v->delta, 2147483647);
}

TEST(JsonReader, MapsAndAnyValue) {
  using Map = std::map<std::string, std::vector<sample::Side>>;
  // In a map a repeated key replaces the earlier value, so "b" ends with right alone, not with
  // both sides. A record read from text refuses a repeated field instead.
  auto m = dv::json::read_text<Map>(R"({"b":["left"],"a":[],"b":["right"]})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(*m, (Map{{"a", {}}, {"b", {sample::Side::Right}}}));
  EXPECT_EQ(dv::json::read_text<Map>("[]").error(), "invalid type: sequence, expected a map at line 1 column 1");
  auto any = dv::json::read_text<Json>(R"({"z":[1,-2,2.5,"s",null,true],"a":{}})");
  ASSERT_TRUE(any.has_value());
  // "z" stays before "a": the members keep the order of the text and are not sorted.
  EXPECT_EQ(any->dump(), R"({"z":[1,-2,2.5,"s",null,true],"a":{}})");
}

TEST(JsonReader, DenyUnknownAndNoArrayForm) {
  auto r = dv::json::read_text<sample::Strict>(R"({"on":true,"off":1})");
  ASSERT_FALSE(r.has_value());
  // Column 16 is the closing quote of "off", so the key is refused before its value is read.
  EXPECT_EQ(r.error(), "unknown field `off`, expected `on` at line 1 column 16");
  auto a = dv::json::read_text<sample::Strict>("[true]");
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error(), "invalid type: sequence, expected struct Strict at line 1 column 1");
}

TEST(JsonReader, NestingIsBounded) {
  // 127 levels are the most that read; one more is refused at column 128, the bracket that opens
  // the level too many.
  std::string deep(127, '[');
  deep += std::string(127, ']');
  EXPECT_TRUE(dv::json::read_text<Json>(deep).has_value());
  std::string deeper(128, '[');
  deeper += std::string(128, ']');
  auto r = dv::json::read_text<Json>(deeper);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
  // The same bound for a value that arrives parsed.
  EXPECT_TRUE(dv::json::read_json<Json>(Json::parse(deep)).has_value());
  // Json::parse itself takes the 128 levels, so the refusal comes from read_json walking the
  // parsed value.
  auto parsed = dv::json::read_json<Json>(Json::parse(deeper));
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "recursion limit exceeded");
  // Values of skipped members are not bounded.
  std::string skipped = R"({"name":"a","zz":)" + deeper + "}";
  // The same 128 brackets that were refused above pass as the value of the unknown member "zz".
  EXPECT_TRUE(dv::json::read_text<sample::Outer>(skipped).has_value());
}

TEST(JsonReader, DescribesFloatsAndStringsAsMessagesShowThem) {
  // Large and small magnitudes switch to exponent form: 1e15 is still written out with its ".0",
  // 1e16 is not, and 0.0001 stays plain where 1e-7 does not.
  const std::pair<double, const char*> floats[] = {
      {1.5, "floating point `1.5`"},       {1e300, "floating point `1e300`"},
      {1e-7, "floating point `1e-7`"},     {0.0001, "floating point `0.0001`"},
      {1e15, "floating point `1000000000000000.0`"}, {1e16, "floating point `1e16`"},
      {-2.5e-10, "floating point `-2.5e-10`"}, {123456.789, "floating point `123456.789`"},
  };
  for (auto [v, text] : floats) EXPECT_EQ(dv::json::describe_float(v), text);
  EXPECT_EQ(dv::json::describe_string("a\"b\\\n\x01"), "string \"a\\\"b\\\\\\n\\u{1}\"");
}

TEST(JsonWriter, WritesEveryMemberInOrderAndDoublesKeepPoint) {
  sample::Outer o{"n", sample::Colour::Blue, std::nullopt, 1.0, {}, sample::Inner{}, 0};
  auto text = dv::json::dump_compact(dv::json::write(o));
  ASSERT_TRUE(text.has_value());
  // An empty optional is written as null and an empty list as [], neither left out. The ratio
  // keeps ".0", so the text still shows a floating point number.
  EXPECT_EQ(*text, R"({"name":"n","colour":"blue","count":null,"ratio":1.0,"tags":[],"inner":{"port":22,"side":"left"},"delta":0})");
  auto back = dv::json::read_text<sample::Outer>(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, o);
  EXPECT_EQ(dv::json::dump_compact(Json(0.1)).value(), "0.1");
  // The byte FF can't occur in UTF-8, so the string has no JSON form and the result holds no text.
  EXPECT_FALSE(dv::json::dump_compact(Json(std::string("\xff"))).has_value());
}

}  // namespace
